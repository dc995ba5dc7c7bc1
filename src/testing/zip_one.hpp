// A ZIP archive of one member, for loopback servers that stand in for the exchanges'
// zipped archives.
#pragma once

#include <zip.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

// The archive's bytes, built in the scratch file at `path` (removed after).
inline std::string zip_one(const std::string& member, const std::string& data, const std::string& path) {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  zip_file_add(z, member.c_str(), zip_source_buffer(z, data.data(), data.size(), 0), 0);
  zip_close(z);
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::remove(path.c_str());
  return s.str();
}

}  // namespace testing_support
