// How fast the CRC-32 of a part is read, as a receive going on from a part reads it: the part's
// bytes in the page cache, through FileCrc32, in MB/s.
//
//   build/bench/line_crc_speed [MIB [ROUNDS]]     (256 MiB, 5 rounds by default)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "drivers/arrivals/part_resume.h"

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 256;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vkar-crc-bench-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return 1;
  unlink(path.c_str());
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
  for (long i = 0; i < mib; ++i)
    if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) return 1;
  std::vector<double> rates;
  unsigned crc = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    crc ^= line::FileCrc32(fd).value_or(0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rates.push_back(static_cast<double>(mib) * 1048576 / seconds / 1e6);
  }
  close(fd);
  std::sort(rates.begin(), rates.end());
  std::printf("CRC-32 of a %ld MiB part (median of %d rounds): %.0f MB/s (crc %08x)\n", mib, rounds,
              rates[rates.size() / 2], crc);
  return 0;
}
