// What argon2id alone allows on this machine: checks a second with one thread per core,
// each verifying the account service's cost (accounts/secrets.cpp) against a wrong
// password, with nothing else around it. The sign-in benchmark is measured against this.
//   build/linux/bench/argon2_floor [SECONDS=10]
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "accounts/secrets.h"

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  std::string why;
  const std::string secret = "/tmp/argon2-floor-" + std::to_string(::getpid());
  if (!mivo::accounts::startSecrets(secret, why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  std::remove(secret.c_str());
  const std::string hash = mivo::accounts::hashPassword("the right password").value();
  std::atomic<long> checks{0};
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < cores; ++i) {
    threads.emplace_back([&] {
      while (std::chrono::steady_clock::now() < end) {
        mivo::accounts::checkPassword(hash, "a wrong password");
        ++checks;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::printf("argon2id alone: %.1f checks/s (%u threads, %d s)\n",
              static_cast<double>(checks) / seconds, cores, seconds);
  return 0;
}
