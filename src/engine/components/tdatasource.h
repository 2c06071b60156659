// TDataSource: links a table component (its data set) to the engine
// components that act on it. A table re-applies the filters of the engine
// components of its data sources when it opens.
#pragma once

#include <vector>

namespace pamiro::engine {

class TTable;
class TApollo;

class TDataSource {
 public:
  explicit TDataSource(TTable* data_set = nullptr, bool auto_edit = true);
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TTable* DataSet() const { return data_set_; }
  void SetDataSet(TTable* table);
  // Whether editing starts by itself; the tool's data sources have it off and
  // add records only through Append and Post.
  bool AutoEdit() const { return auto_edit_; }

  const std::vector<TApollo*>& apollos() const { return apollos_; }

 private:
  friend class TApollo;
  friend class TTable;
  void Attach(TApollo* apollo);
  void Detach(TApollo* apollo);
  TTable* data_set_ = nullptr;
  bool auto_edit_;
  std::vector<TApollo*> apollos_;
};

}  // namespace pamiro::engine
