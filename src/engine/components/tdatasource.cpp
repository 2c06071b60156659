// TDataSource: registration of data sources with their table and of engine
// components with their data source, undone by whichever side goes first.
#include "engine/components/tdatasource.h"

#include <algorithm>

#include "engine/components/tapollo.h"
#include "engine/components/ttable.h"

namespace pamiro::engine {

TDataSource::TDataSource(TTable* data_set, bool auto_edit)
    : auto_edit_(auto_edit) {
  SetDataSet(data_set);
}

TDataSource::~TDataSource() {
  SetDataSet(nullptr);
  for (TApollo* a : apollos_) a->data_source_ = nullptr;
}

void TDataSource::SetDataSet(TTable* table) {
  if (data_set_) data_set_->Detach(this);
  data_set_ = table;
  if (data_set_) data_set_->Attach(this);
}

void TDataSource::Attach(TApollo* apollo) { apollos_.push_back(apollo); }

void TDataSource::Detach(TApollo* apollo) {
  apollos_.erase(std::remove(apollos_.begin(), apollos_.end(), apollo),
                 apollos_.end());
}

}  // namespace pamiro::engine
