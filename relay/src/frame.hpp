// One received frame, shared read-only by every recipient. The bytes sit behind a prefix that
// carries this process's instance id, so publishing to Redis needs no second copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>

#include <boost/asio/buffer.hpp>

namespace velm::relay {

inline constexpr std::size_t instance_id_bytes = 16;
using instance_id = std::array<unsigned char, instance_id_bytes>;

class frame {
 public:
  frame(const instance_id& origin, std::size_t size)
      : size_(size), bytes_(new unsigned char[instance_id_bytes + size]) {
    std::memcpy(bytes_.get(), origin.data(), instance_id_bytes);
  }

  unsigned char* data() { return bytes_.get() + instance_id_bytes; }
  std::size_t size() const { return size_; }
  boost::asio::const_buffer payload() const { return {bytes_.get() + instance_id_bytes, size_}; }
  // Instance id followed by the payload: the message published for other processes.
  boost::asio::const_buffer tagged() const { return {bytes_.get(), instance_id_bytes + size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<unsigned char[]> bytes_;
};

using frame_ptr = std::shared_ptr<const frame>;

}  // namespace velm::relay
