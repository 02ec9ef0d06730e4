/*
 * Gathers whole lines into chunks cut before a message boundary, and holds the boundary line it
 * read too far for the following call to next().
 */
#include "driver/chunks.h"

namespace ksmend {

ChunkReader::Kind ChunkReader::next(std::string& chunk) {
  chunk.clear();
  if (has_carried_) {
    chunk.append(carried_);
    has_carried_ = false;
  }
  std::string_view line;
  while (!ended_) {
    if (!lines_.next_line(line)) {
      ended_ = true;
      break;
    }
    // The boundary test comes first because it must see every line, even while the chunk is still
    // too small to cut.
    if (boundaries_.at_boundary(line) && chunk.size() >= chunk_size_) {
      carried_.assign(line);
      has_carried_ = true;
      return Kind::chunk;
    }
    chunk.append(line);
    if (chunk.size() > largest_) return Kind::outsize;
  }
  return chunk.empty() ? Kind::end : Kind::chunk;
}

bool ChunkReader::stream_line(std::string_view& line) {
  if (ended_ || has_carried_) return false;
  if (!lines_.next_line(line)) {
    ended_ = true;
    return false;
  }
  if (boundaries_.at_boundary(line)) {
    carried_.assign(line);
    has_carried_ = true;
    return false;
  }
  return true;
}

}  // namespace ksmend
