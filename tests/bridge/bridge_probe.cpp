// Lets the JavaScript tests run the bridge's real scripts and answers:
//   bridge_probe scripts NAME...   the invoke shim and one binding script per name (JSON)
//   bridge_probe answer            one call message per input line -> its answer script
//                                  as a JSON string, or null when the message is dropped
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "host/bridge.h"
#include "host/bridge_scripts.h"

int main(int argc, char** argv) {
  using namespace mivo::host;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "scripts") {
    nlohmann::json out;
    out["shim"] = std::string(kInvokeShimScript);
    out["bindings"] = nlohmann::json::array();
    for (int i = 2; i < argc; ++i) out["bindings"].push_back(bindingScript(argv[i]));
    std::cout << out.dump() << '\n';
    return 0;
  }
  if (mode == "answer") {
    Bridge bridge;
    bridge.bind("echo", makeBoundFunction([](const std::string& text) { return text; }));
    bridge.bind("ping", makeBoundFunction([] {}));
    bridge.bind("getText", makeBoundFunction([] { return std::string("<b>&\xE2\x80\xA8"); }));
    bridge.bind("fail", makeBoundFunction([] { return BridgeError{"no luck"}; }));
    std::string line;
    while (std::getline(std::cin, line)) {
      const auto answer = bridge.handleMessage(line);
      std::cout << (answer ? nlohmann::json(*answer) : nlohmann::json(nullptr)).dump() << '\n';
    }
    return 0;
  }
  std::cerr << "usage: bridge_probe scripts NAME... | bridge_probe answer\n";
  return 2;
}
