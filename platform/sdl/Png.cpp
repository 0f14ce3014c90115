// PNG files of RGBA pixels (libpng): screenshots, and the reference pictures they are compared with.
#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/sdl/Presenter.h"

namespace PL::Sdl {

namespace {
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
}  // namespace

// Each failure goes through fail, which fills error when one is given and answers false. A failure
// after the open leaves an incomplete file at the path.
bool WritePng(const std::string& path, const uint8_t* rgba, int width, int height, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + path;
    return false;
  };
  if (!rgba || width <= 0 || height <= 0) return fail("no pixels to write");
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
  if (!f) return fail("cannot write the picture");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A null info stands for either structure failing; png_destroy_write_struct takes a null png, so
  // one branch serves both.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return fail("cannot start the picture encoder");
  }
  // Built before setjmp, as the file holder is, so that a longjmp out of libpng passes over no
  // object with a destructor.
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(rgba + static_cast<size_t>(y) * static_cast<size_t>(width) * 4);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return fail("cannot encode the picture");
  }
  png_init_io(png, f.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Flushed here because the closer drops fclose's result: a full disk has to come out as false.
  if (std::fflush(f.get()) != 0) return fail("cannot write the picture");
  return true;
}

bool ReadPng(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  // At most 64 Mi pixels, 256 MiB of RGBA: 8192 by 8192 just passes. The product is taken in 64
  // bits so that it cannot wrap.
  if (image.width == 0 || image.height == 0 || static_cast<uint64_t>(image.width) * image.height > 64ull * 1024 * 1024) {
    png_image_free(&image);
    return false;
  }
  rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  // Set on success only; a failed decode has already resized rgba but leaves both sizes as the
  // caller had them.
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return true;
}

}  // namespace PL::Sdl
