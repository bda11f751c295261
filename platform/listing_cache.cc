#include "platform/listing_cache.h"

namespace platform {

int ListingCache::List(const std::string& dir, std::vector<std::string>& names) {
  if (auto it = listings_.find(dir); it != listings_.end()) {
    names = it->second.names;
    return 0;
  }
  // A listing that failed, or of a directory that cannot be told apart,
  // is not kept: the next look asks again.
  const int result = below_.List(dir, names);
  struct stat st;
  if (result == 0 && below_.Stat(dir, st) == 0) listings_[dir] = {st.st_dev, st.st_ino, names};
  return result;
}

void ListingCache::Forget(const std::string& path) {
  if (listings_.empty()) return;
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  if (below_.Stat(dir, st) != 0) {
    listings_.clear();  // which one it was cannot be told: none is kept
    return;
  }
  std::erase_if(listings_,
                [&](const auto& entry) { return entry.second.device == st.st_dev && entry.second.inode == st.st_ino; });
}

}  // namespace platform
