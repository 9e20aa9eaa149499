// Owns a server job the way the shell does: creates it, launches the
// stand-in server (which starts a child of its own) and prints
// "<server pid> <child pid>". Then waits: for ever, or until its standard
// input ends, when it closes the job and exits.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "supervisor/launch.h"
#include "supervisor/secrets.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;  // app folder, data folder, file for the child's pid
  auto job = dorv::create_server_job();
  if (!job) return 3;
  auto server = dorv::launch_server(dorv::LaunchRequest{
      argv[1], argv[2], &job.value(), dorv::random_hex_secret(24), dorv::random_hex_secret(32), 0});
  if (!server) {
    std::printf("error %s\n", dorv::error_text(server).c_str());
    return 4;
  }
  long long child = 0;
  std::ifstream(argv[3]) >> child;
  std::printf("%lld %lld\n", static_cast<long long>(server->process.id), child);
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
