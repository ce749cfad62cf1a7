#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The pushed data document of the backup routes, checked without building it.
namespace backup {

struct RawMember {
  std::string key;        // decoded
  std::string_view value; // exact text of the value
};
// Validates `text` as one JSON object and lists its members with their values
// as written, without building the whole document in memory.
std::string rawMembers(std::string_view text, std::vector<RawMember>& out);

}  // namespace backup
