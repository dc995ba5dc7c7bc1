// One HTTP/1.1 request read from bytes as they arrive, with no socket: the head (through
// Beast's parser), then a plain or chunked body. A request that breaks the framing or a limit
// ends in a fault with the status and sentence of its reply; nothing it is sent can throw out
// of it (only a failed allocation does, std::bad_alloc). The front end feeds it from a
// connection; the fuzz target feeds it anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Request line, headers and a chunked body's trailers together.
inline constexpr std::size_t HEAD_LIMIT = 64 * 1024;
// Fields of one head, as common servers allow: the parser keeps each field in an element of
// its own, so a head of many small fields costs far more than its bytes while it arrives.
inline constexpr std::size_t HEAD_FIELDS_LIMIT = 100;

struct ReaderLimits {
  std::size_t head = HEAD_LIMIT;
  std::size_t max_body = 64u << 20;
  std::size_t fields = HEAD_FIELDS_LIMIT;  // a chunked body's trailers are not kept, so not counted
};

// What the host decides on before a body is read: every value of the fields it checks.
struct RequestHeadFields {
  std::string method;
  std::string target;
  int version = 11;  // HTTP/1.0 is 10, HTTP/1.1 11
  bool keep_alive = false;
  std::vector<std::string> hosts;
  std::vector<std::string> origins;
  std::vector<std::string> content_types;
  std::vector<std::string> content_encodings;
  std::vector<std::string> expects;
};

enum class BodyFraming { kNone, kLength, kChunked };

struct ReadFault {
  int status = 400;
  std::string sentence;
};

std::string body_too_large(std::size_t limit);

class RequestReader {
 public:
  enum class Phase { kHead, kHeadDone, kBody, kDone, kFault };

  explicit RequestReader(ReaderLimits limits);
  ~RequestReader();
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;

  // Takes bytes for the phase under way and returns how many it used; the caller drops those
  // and calls again with what it kept and more. A head may be used in steps (its request
  // line, then whole fields) before it is done; the head phase stops at kHeadDone and the
  // body phase at kDone, so what follows belongs to the next request.
  std::size_t feed(std::string_view in);

  // kHeadDone -> kBody, or kDone when the request has no body.
  void start_body();

  Phase phase() const { return phase_; }
  const RequestHeadFields& head() const { return fields_; }
  BodyFraming framing() const { return framing_; }
  // The length a plain body announces (it may exceed the limit: the host refuses it).
  std::uint64_t announced_length() const { return announced_; }
  const ReadFault& fault() const { return fault_; }

  // A plain body may be read straight into place: room for up to `most` more bytes at the
  // body's end, then wrote() says how many came.
  std::span<char> room(std::size_t most);
  void wrote(std::size_t n);
  // Body bytes still expected (plain bodies only).
  std::size_t remaining() const {
    return framing_ == BodyFraming::kLength && want_ > body_.size() ? want_ - body_.size() : 0;
  }
  // Bytes of memory the body touches so far.
  std::size_t body_bytes() const { return body_.size(); }
  // About the memory an unfinished head holds in the parser: the bytes it took and each
  // field's element. 0 once the head is done or has failed (the parser is dropped then).
  std::size_t held_bytes() const;

  std::string take_body();

 private:
  struct Head;
  std::size_t feed_head(std::string_view in);
  void take_head();
  std::size_t skip_empty_lines(std::string_view in);
  std::size_t feed_chunked(std::string_view in);
  bool chunk_size_line(std::string_view line);
  bool trailer_line(std::string_view line);
  void fail(int status, std::string sentence);
  std::size_t fail_read(int status, std::string sentence);

  ReaderLimits limits_;
  Phase phase_ = Phase::kHead;
  std::unique_ptr<Head> parser_;
  RequestHeadFields fields_;
  BodyFraming framing_ = BodyFraming::kNone;
  std::uint64_t announced_ = 0;
  std::size_t head_bytes_ = 0;  // the head's bytes, which the trailers share a limit with
  bool head_started_ = false;  // past the empty lines a request line may follow
  std::string body_;
  std::size_t want_ = 0;  // a plain body's length
  std::size_t room_at_ = 0;  // where the room last handed out starts

  enum class Chunk { kSizeLine, kData, kDataEnd, kTrailer };
  Chunk chunk_ = Chunk::kSizeLine;
  std::string line_;            // a chunk line or trailer line split across reads
  std::uint64_t chunk_left_ = 0;
  ReadFault fault_;
};

}  // namespace host
