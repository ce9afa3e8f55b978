// Verifying a 200 MB update package (minisign's prehashed form: BLAKE2b-512 of the file, then
// Ed25519 over the hash and over the trusted comment) against hashing the same bytes with
// BLAKE2b alone, read the same way. The package is streamed, so the peak memory stays flat.
#include <fcntl.h>
#include <sodium.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "update/minisign.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kPackageBytes = 200u * 1000 * 1000;

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

template <typename Work>
double best_seconds(int rounds, Work&& work) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  if (sodium_init() < 0) return 1;
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-verify-bench.XXXXXX";
  int fd = ::mkstemp(path.data());
  if (fd < 0) return 1;
  ::unlink(path.c_str());

  // The package: pseudo-random bytes written in 1 MiB pieces.
  {
    std::mt19937_64 rng(7);
    std::vector<std::uint64_t> piece((1u << 20) / 8);
    for (std::size_t written = 0; written < kPackageBytes;) {
      for (auto& word : piece) word = rng();
      const std::size_t n = std::min(kPackageBytes - written, piece.size() * 8);
      if (::write(fd, piece.data(), n) != static_cast<ssize_t>(n)) return 1;
      written += n;
    }
  }

  const long rss_before = peak_rss_kib();

  // A key and a signature in minisign's form, made here so the benchmark needs no tool.
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  auto hash = corvane::update::blake2b_file(fd);
  if (!hash) return 1;
  corvane::update::PublicKey key;
  std::copy(pk, pk + 32, key.key.begin());
  key.key_id.fill(7);
  corvane::update::Signature sig;
  sig.key_id = key.key_id;
  sig.trusted_comment = "timestamp:0\tfile:bench.tar.gz";
  crypto_sign_detached(sig.signature.data(), nullptr, hash->data(), hash->size(), sk);
  const std::string global =
      std::string(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size()) + sig.trusted_comment;
  crypto_sign_detached(sig.global_signature.data(), nullptr, reinterpret_cast<const unsigned char*>(global.data()),
                       global.size(), sk);

  bool ok = true;
  const double hash_only = best_seconds(3, [&] { ok &= corvane::update::blake2b_file(fd).ok(); });
  const double verify = best_seconds(3, [&] { ok &= corvane::update::verify_file(fd, sig, key).ok(); });
  const long rss_after = peak_rss_kib();
  ::close(fd);
  if (!ok) {
    std::fprintf(stderr, "verification failed\n");
    return 1;
  }

  std::printf("update package verification, %zu MB:\n", kPackageBytes / 1000000);
  std::printf("  verify / BLAKE2b alone: %.3f  (BLAKE2b alone %.0f MB/s)\n", verify / hash_only,
              kPackageBytes / hash_only / 1e6);
  std::printf("  peak memory while hashing and verifying: +%ld KiB\n", rss_after - rss_before);
  return 0;
}
