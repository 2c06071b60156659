// WorkArea's appends: a blank record filled by the caller and posted, its keys
// inserted into every tag, and the answers navigation keeps brought up to date
// with the new record (the kept GoBottom answers, the seek eras) instead of
// being dropped.
#include "engine/settings/engine_settings.h"
#include "engine/table/work_area.h"

namespace pamiro::engine {

class WorkArea::AppendJudge {
 public:
  AppendJudge(WorkArea& wa, bool deleted, bool exact)
      : wa_(wa),
        deleted_(deleted),
        exact_(exact),
        append_(++wa.appends_judged_) {}

  // Whether the new record shows under `filter` (nullptr: none). After a
  // failed read it answers false and failed() is true.
  bool Shows(CompiledFilter* filter) {
    if (!filter && !deleted_) return true;
    if (filter && filter->judged == append_) return filter->judged_shown;
    // The record as Visible() reads it (its memo was just forgotten), viewed
    // at the first need; nothing is read in between.
    if (!rec_ && !failed_) failed_ = !wa_.View(wa_.recno_, &rec_).ok();
    if (failed_) return false;
    const bool answer =
        WorkArea::Shows(filter, rec_, wa_.recno_, deleted_, exact_);
    if (filter) {
      filter->judged = append_;
      filter->judged_shown = answer;
    }
    return answer;
  }
  bool failed() const { return failed_; }

  // Puts the outcomes of `era`, kept under `filter`, out of date when the new
  // record may change them.
  void Age(SeekEra& era, CompiledFilter* filter) {
    if (!era.holds_outcomes()) return;
    if (!era.kept_only_under(deleted_, exact_) || Shows(filter)) era.Age();
  }

 private:
  WorkArea& wa_;
  const bool deleted_;
  const bool exact_;
  const uint64_t append_;  // this append's number among those judged
  const char* rec_ = nullptr;
  bool failed_ = false;
};

void WorkArea::BeginAppend() {
  append_ = blank_;
  appending_ = true;
}

Status WorkArea::Post() {
  if (!appending_) return Status::OK();
  if (Status s = FinishTagBuilds(true); !s.ok()) return s;
  auto recno = dbf_->Append(append_);
  if (!recno.ok()) return recno.status();
  appending_ = false;
  current_.swap(append_);
  recno_ = *recno;
  for (auto& [text, filter] : compiled_filters_) filter->visible.Forget(recno_);
  eof_ = false;
  EvalContext ctx{current_.data(), recno_, Settings().exact};
  post_keys_.resize(tags_.size());
  post_included_.assign(tags_.size(), false);
  for (size_t i = 0; i < tags_.size(); ++i) {
    if (!tags_[i].Includes(ctx)) continue;
    tags_[i].Make(ctx, &post_keys_[i]);
    Status s = index_->Insert(int(i + 1), post_keys_[i], recno_);
    if (!s.ok()) {
      bottoms_.Clear();
      seek_memo_.Clear();
      return s;
    }
    post_included_[i] = true;
  }
  // GoBottom's and the seeks' kept answers are brought up to date.
  AdvanceKeptAnswers();
  return Status::OK();
}

void WorkArea::AdvanceKeptAnswers() {
  if (bottoms_.empty() && seek_memo_.size() == 0) return;
  const bool deleted = Settings().deleted, exact = Settings().exact;
  AppendJudge judge(*this, deleted, exact);
  const KeptBottoms::Appended appended{recno_,     deleted,        exact,
                                       post_keys_, post_included_, tags_};
  if (!bottoms_.AfterAppend(appended, judge)) {
    seek_memo_.Clear();
    return;
  }
  if (seek_memo_.size() != 0) AgeSeekEras(judge);
  if (judge.failed()) {
    bottoms_.Clear();
    seek_memo_.Clear();
  }
}

void WorkArea::AgeSeekEras(AppendJudge& judge) {
  // A filter that hides the new record sees the same rows in every order as
  // before, so its seeks keep their outcomes; the new record can change the
  // outcome of any seek under a filter that shows it. Outcomes kept under
  // other settings are not judged here: they go out of date too.
  judge.Age(unfiltered_seeks_, nullptr);
  for (auto& [text, filter] : compiled_filters_)
    judge.Age(filter->seeks, filter.get());
}

}  // namespace pamiro::engine
