#include "platform/listing_cache.h"

#include <algorithm>

namespace platform {

int ListingCache::List(const std::string& dir, std::vector<std::string>& names) {
  if (auto it = listings_.find(dir); it != listings_.end()) {
    names = it->second.names;
    return 0;
  }
  // The same directory under another name ("." and its full path) is
  // listed once.
  struct stat st;
  const bool known = below_.Stat(dir, st) == 0;
  if (known) {
    const auto same = std::find_if(listings_.begin(), listings_.end(), [&](const auto& entry) {
      return entry.second.device == st.st_dev && entry.second.inode == st.st_ino;
    });
    if (same != listings_.end()) {
      Listing listing = same->second;
      names = listing.names;
      listings_[dir] = std::move(listing);
      return 0;
    }
  }
  // A listing that failed, or of a directory that cannot be told apart,
  // is not kept: the next look asks again.
  const int result = below_.List(dir, names);
  if (result == 0 && known) listings_[dir] = {st.st_dev, st.st_ino, names};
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
