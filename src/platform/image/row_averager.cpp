#include "platform/image/internal/row_averager.hpp"

#include <algorithm>

namespace kelvra::platform {

void averaging_span(int i, int n, int size, int& first, int& last) {
  first = static_cast<int>(static_cast<long long>(i) * size / n);
  last = static_cast<int>(static_cast<long long>(i + 1) * size / n);
  if (last <= first) last = first + 1;
}

RowAverager::RowAverager(int source_width, int source_height, int components, int width, int height)
    : components_(components),
      width_(width),
      height_(height),
      source_height_(source_height),
      source_samples_(static_cast<std::size_t>(source_width) * static_cast<std::size_t>(components)),
      x_first_(static_cast<std::size_t>(width)),
      x_last_(static_cast<std::size_t>(width)),
      sums_(source_samples_),
      row_(static_cast<std::size_t>(width) * static_cast<std::size_t>(components)) {
  for (int x = 0; x < width; ++x) averaging_span(x, width, source_width, x_first_[x], x_last_[x]);
  _start_row();
}

void RowAverager::_start_row() {
  int first = 0;
  averaging_span(y_, height_, source_height_, first, y_last_);
  std::fill(sums_.begin(), sums_.end(), 0u);
  rows_summed_ = 0;
}

const std::uint8_t* RowAverager::add(const std::uint8_t* source_row) {
  if (y_ >= height_) return nullptr;  // rows past the picture's end
  for (std::size_t i = 0; i < source_samples_; ++i) sums_[i] += source_row[i];
  ++rows_summed_;
  if (++source_y_ < y_last_) return nullptr;
  const int c = components_;
  for (int x = 0; x < width_; ++x) {
    const std::uint32_t count = static_cast<std::uint32_t>((x_last_[x] - x_first_[x]) * rows_summed_);
    for (int k = 0; k < c; ++k) {
      std::uint32_t total = 0;
      for (int sx = x_first_[x]; sx < x_last_[x]; ++sx) total += sums_[static_cast<std::size_t>(sx) * c + k];
      row_[static_cast<std::size_t>(x) * c + k] = static_cast<std::uint8_t>((total + count / 2) / count);
    }
  }
  if (++y_ < height_) _start_row();
  return row_.data();
}

}  // namespace kelvra::platform
