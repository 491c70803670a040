// An ordered list of texts indexed from 0, duplicates allowed. Sort uses the
// platform's case-insensitive collation, under which a path sorts before
// every path that extends it with a separator and further names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class StringList {
 public:
  void Add(std::string text) { items_.push_back(std::move(text)); }
  void Insert(int32_t index, std::string text) { items_.insert(items_.begin() + index, std::move(text)); }
  const std::string& Get(int32_t index) const { return items_[index]; }
  const std::string& operator[](int32_t index) const { return items_[index]; }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  void Clear() { items_.clear(); }
  void Sort();

  const std::vector<std::string>& Items() const { return items_; }

 private:
  std::vector<std::string> items_;
};
