#pragma once
// A picture brought down to fewer pixels as its rows come, top to bottom:
// each new pixel is the rounded mean of the source pixels under it. Each
// source row belongs to exactly one new row, so a decoder's rows can be
// averaged and handed on without the picture ever being held whole.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvra::platform {

// The source span [first, last) that new pixel i of n covers out of size
// source pixels. With n at most size the spans follow each other without
// gap or overlap.
void averaging_span(int i, int n, int size, int& first, int& last);

class RowAverager {
 public:
  // width x height at most the source's, each at least 1.
  RowAverager(int source_width, int source_height, int components, int width, int height);

  // Takes the next source row (source_width x components samples). Returns
  // the new row it completes, valid until the next call, or nullptr when the
  // new row still wants more source rows.
  const std::uint8_t* add(const std::uint8_t* source_row);

 private:
  void _start_row();

  int components_;
  int width_;
  int height_;
  int source_height_;
  std::size_t source_samples_;  // per source row
  std::vector<int> x_first_;    // the source columns [first, last) under each new column
  std::vector<int> x_last_;
  std::vector<std::uint32_t> sums_;  // of the source rows under the new row, per source sample
  std::vector<std::uint8_t> row_;
  int y_ = 0;          // the new row being summed
  int y_last_ = 0;     // the source row after its last one
  int source_y_ = 0;   // the next source row expected
  int rows_summed_ = 0;
};

}  // namespace kelvra::platform
