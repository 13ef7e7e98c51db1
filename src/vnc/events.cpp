#include "vnc/events.hpp"

#include <type_traits>

namespace pallwyn::vnc {

std::size_t event_payload_size(const VncEventValue& value) {
  return sizeof(VncEventValue) + std::visit(
                                     [](const auto& e) -> std::size_t {
                                       using T = std::decay_t<decltype(e)>;
                                       if constexpr (std::is_same_v<T, PixelsEvent>)
                                         return e.pixels.size();
                                       if constexpr (std::is_same_v<T, JpegEvent>)
                                         return e.jpeg.size();
                                       if constexpr (std::is_same_v<T, CursorEvent>)
                                         return e.rgba.size();
                                       if constexpr (std::is_same_v<T, ClipboardEvent>)
                                         return e.text.size();
                                       return 0;
                                     },
                                     value);
}

}  // namespace pallwyn::vnc
