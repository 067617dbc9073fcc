// Judges a published update with the launcher's own code: fetches the manifest at an
// address and the file it names, exactly as a launcher of a given version does, into a
// scratch folder, and says what that launcher would do.
//   mivo-update-check --keys K1[,K2...] --product SHORT-NAME [--running X.Y.Z]
//                     [--platform windows-x64 (default)] [--rollout-number N] [--ca-file PEM] URL
// SHORT-NAME: the product the judged launchers are (their profile's short name); there is
// no default, so a manifest is never judged as another operator's launcher would.
// Prints "take X.Y.Z (N bytes, SHA-256 verified)" and exits 0, or "refuse: <why>" and
// exits 1; 2 for bad arguments. Before it, a "note: ..." line for each address of the file
// (the signed one, then its mirrors) that failed before one served it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/diagnostic.h"
#include "platform/posix/curl_https_client.h"
#include "platform/posix/openssl_signature.h"
#include "platform/posix/posix_update_system.h"
#include "update/self_updater.h"
#include "update/update_state.h"

namespace {

using namespace mivo;
namespace fs = std::filesystem;

int usage(const char* why) {
  std::fprintf(stderr,
               "mivo-update-check: %s\nusage: mivo-update-check --keys K1[,K2...] --product SHORT-NAME"
               " [--running X.Y.Z] [--platform windows-x64|linux-x64] [--rollout-number N] [--ca-file PEM] URL\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string keys, product, running = "0.0.0", platform = "windows-x64", url;
  std::string caFile;
  int rolloutNumber = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--keys" && hasValue) {
      keys = argv[++i];
    } else if (option == "--running" && hasValue) {
      running = argv[++i];
    } else if (option == "--platform" && hasValue) {
      platform = argv[++i];
    } else if (option == "--product" && hasValue) {
      product = argv[++i];
    } else if (option == "--ca-file" && hasValue) {
      caFile = argv[++i];
    } else if (option == "--rollout-number" && hasValue) {
      rolloutNumber = std::atoi(argv[++i]);
      if (rolloutNumber < 0 || rolloutNumber > 99) return usage("the rollout number is 0 to 99");
    } else if (option.starts_with("--")) {
      return usage(("unknown option " + option).c_str());
    } else {
      url = option;
    }
  }
  if (keys.empty() || product.empty() || url.empty()) {
    return usage("--keys, --product and an address are needed");
  }
  if (platform != "windows-x64" && platform != "linux-x64") return usage("an unknown platform");

  // A scratch launcher folder and data folder, as a fresh install of that version has.
  std::string pattern = (fs::temp_directory_path() / "mivo-update-check-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return usage("no scratch folder");
  const fs::path scratch = pattern;
  fs::create_directory(scratch / "data");
  const std::string executable = (scratch / "mivo-launcher").string();
  std::ofstream(executable) << "launcher";
  auto settings =
      update::updateSettingsFrom(keys, url, running, executable, (scratch / "data").string());
  if (!settings) {
    fs::remove_all(scratch);
    return usage("the keys, the address or the version cannot be used");
  }
  settings->platform = platform;
  settings->product = product;
  update::UpdateState state;
  state.rolloutNumber = rolloutNumber;
  std::ofstream(scratch / "data" / ("update-" + update::locationKey(executable) + ".json"))
      << update::encodeUpdateState(state);

  std::vector<std::string> said;
  platform::setDiagnosticSink([&said](std::string_view line) { said.emplace_back(line); });
  platform::CurlHttpsClient https(caFile.empty() ? std::nullopt : std::optional(caFile));
  platform::OpensslSignatureVerifier verifier;
  platform::PosixUpdateSystem system;
  update::SelfUpdater updater(
      std::move(*settings),
      update::UpdatePorts{https, verifier, &platform::startOpensslSha256, system},
      [](std::string) {});
  updater.pageUp();
  updater.check();
  platform::setDiagnosticSink({});

  int status = 1;
  std::string verdict;
  for (const std::string& line : said) {
    const std::string_view text = std::string_view(line).substr(line.find("update: ") + 8);
    // An address of the file that failed before a mirror served it: said, not judged.
    if (text.find("; trying ") != std::string_view::npos) {
      std::printf("note: %.*s\n", static_cast<int>(text.size()), text.data());
      continue;
    }
    if (text.starts_with("version ") && text.ends_with(" is staged")) {
      const std::string version(text.substr(8, text.size() - 8 - 10));
      verdict = "take " + version + " (" + std::to_string(fs::file_size(executable + ".new")) +
                " bytes, SHA-256 verified)";
      status = 0;
    } else if (verdict.empty() || status != 0) {
      verdict = "refuse: " + std::string(text);
      // Said plainly: the operator signed for a product these launchers are not.
      if (text == "the update manifest is for another product") {
        verdict += " (launchers of this build take only \"" + product + "\")";
      }
    }
  }
  if (verdict.empty()) verdict = "refuse: nothing was said (no check ran)";
  std::printf("%s\n", verdict.c_str());
  fs::remove_all(scratch);
  return status;
}
