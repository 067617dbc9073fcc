// What the account service pays to verify one robot-check solution: the signature, the
// expiry, the zero bits and the used-once row (one SQLite transaction, as the service
// writes it), against a real file; and the check without the row.
//   build/linux/bench/robot_check_verify [COUNT=20000]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "accounts/challenge.h"
#include "accounts/secrets.h"
#include "accounts/sqlite_storage.h"

namespace {

using namespace mivo::accounts;
using Clock = std::chrono::steady_clock;

double microsecondsPer(Clock::time_point started, int count) {
  return std::chrono::duration<double, std::micro>(Clock::now() - started).count() / count;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  const auto folder =
      std::filesystem::temp_directory_path() / ("mivo-robot-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::string why;
  if (!startSecrets((folder / "secret").string(), why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  auto storage = SqliteStorage::open((folder / "accounts.db").string(), why);
  if (!storage) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  // Challenges of difficulty 0 (any nonce solves them): only the verification is timed.
  const std::int64_t now = 1'800'000'000;
  std::vector<Challenge> challenges;
  for (int i = 0; i < count; ++i) challenges.push_back(newChallenge(0, now));

  int solved = 0;
  auto started = Clock::now();
  for (const Challenge& challenge : challenges) {
    solved += checkProof(challenge.text, "12345", 0, now).check == ProofCheck::kSolved;
  }
  const double checkOnly = microsecondsPer(started, count);

  int fresh = 0;
  started = Clock::now();
  for (const Challenge& challenge : challenges) {
    const Proof proof = checkProof(challenge.text, "12345", 0, now);
    storage->transact([&](Transaction& transaction) {
      fresh += transaction.useChallenge(proof.salt, proof.expires);
    });
  }
  const double withRow = microsecondsPer(started, count);
  std::filesystem::remove_all(folder);
  if (solved != count || fresh != count) {
    std::fprintf(stderr, "a verification failed (%d solved, %d fresh of %d)\n", solved, fresh, count);
    return 1;
  }
  std::printf("verification: %.2f us (signature, expiry, zero bits); %.1f us with the used-once "
              "row in its SQLite transaction (%d each)\n",
              checkOnly, withRow, count);
  return 0;
}
