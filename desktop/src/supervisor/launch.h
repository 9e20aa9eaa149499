// Starting the local server inside the server job and waiting for its
// readiness line.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/job.h"

namespace dorv {

inline constexpr std::chrono::seconds readiness_time_limit{15};
inline constexpr const char* server_entry_script = "src/backend/server.mjs";

struct LaunchRequest {
  std::filesystem::path app_folder;  // the server's working folder
  std::filesystem::path data_folder;  // the data base folder
  platform::ServerJob* job = nullptr;
  std::string token;
  std::string ticket;  // a new one for every launch: its session's only way in
  std::uint16_t expected_port = 0;  // 0: any port will do
  std::chrono::seconds readiness_limit = readiness_time_limit;
};

struct RunningServer {
  platform::JobProcess process;
  std::uint16_t port = 0;
};

// The job that holds every server process of this run.
Result<platform::ServerJob> create_server_job();

// "logs/node.err.log" below the data base folder.
std::filesystem::path server_log_path(const std::filesystem::path& data_folder);

Result<RunningServer> launch_server(const LaunchRequest& request);

// "http://127.0.0.1:{port}/__entrada?k={ticket}": the page that opens a
// launch's session and leads to the server's root.
std::string entry_address(std::uint16_t port, std::string_view ticket);

}  // namespace dorv
