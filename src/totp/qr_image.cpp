#include "totp/qr_image.hpp"

#include <ZXing/ReadBarcode.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "i18n/translate.hpp"
#include "lib/unique_fd.hpp"
#include "text/text.hpp"
#include "totp/totp.hpp"

namespace pallwyn::totp {
namespace {

AppError cannot_open() { return AppError::msg(tr("não consegui abrir essa imagem")); }

AppError io_error(int err, const std::filesystem::path& path) {
  return AppError::io(std::error_code(err, std::generic_category()),
                      std::string(std::strerror(err)) + ": " + path.string());
}

// Reads until `out` holds `want` bytes or the file ends.
VoidResult read_up_to(int fd, std::vector<std::uint8_t>& out, std::size_t want,
                      const std::filesystem::path& path) {
  while (out.size() < want) {
    const std::size_t before = out.size();
    const std::size_t chunk = std::min<std::size_t>(want - before, 1 << 16);
    out.resize(before + chunk);
    const ssize_t n = ::read(fd, out.data() + before, chunk);
    if (n < 0) {
      out.resize(before);
      if (errno == EINTR) continue;
      return fail(io_error(errno, path));
    }
    out.resize(before + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  return {};
}

}  // namespace

std::vector<std::string> read_qr_texts(const GreyImage& image) {
  std::vector<std::string> texts;
  if (image.width == 0 || image.height == 0) return texts;
  try {
    const ZXing::ImageView view(image.pixels.data(), static_cast<int>(image.width),
                                static_cast<int>(image.height), ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    for (const auto& result : ZXing::ReadBarcodes(view, hints)) {
      if (!result.isValid()) continue;
      const auto& bytes = result.bytes();
      std::string text(bytes.begin(), bytes.end());
      if (is_valid_utf8(text)) texts.push_back(std::move(text));
    }
  } catch (const std::exception&) {
    // The reader found nothing it could hand back.
  }
  return texts;
}

Result<std::string> totp_from_qr_image(const std::filesystem::path& path,
                                       std::uint64_t max_pixels) {
  // Non-blocking so that a FIFO does not hang the open; only regular files are pictures.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return fail(io_error(errno, path));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(io_error(errno, path));
  if (S_ISDIR(st.st_mode)) return fail(io_error(EISDIR, path));
  if (!S_ISREG(st.st_mode)) return fail(cannot_open());
  std::vector<std::uint8_t> data;
  if (auto ok = read_up_to(fd.get(), data, 16, path); !ok) return fail(ok.error());
  const ImageFormat format = sniff_image_format(data);
  if (format != ImageFormat::Png && format != ImageFormat::Jpeg) return fail(cannot_open());
  if (auto ok = read_up_to(fd.get(), data, kMaxImageFileBytes + 1, path); !ok) {
    return fail(cannot_open());
  }
  if (data.size() > kMaxImageFileBytes) return fail(cannot_open());
  auto image = decode_grey_image(data, max_pixels);
  if (!image) return fail(image.error());
  const auto texts = read_qr_texts(*image);
  if (texts.empty()) return fail(AppError::msg(tr("não encontrei um QR code nessa imagem")));
  if (auto key = parse_totp(texts.front()); !key) return fail(key.error());
  return texts.front();
}

}  // namespace pallwyn::totp
