#include "record/stage/stage_snapshot.h"

namespace pivra::recording_stage {

std::expected<StageRoduzeda, json::Error> StageRoduzeda::from_slice(std::string_view bytes) {
  return json::from_slice<StageRoduzeda>(bytes);
}

std::expected<std::string, json::Error> StageRoduzeda::serialize() const { return json::to_string_pretty(*this); }

}  // namespace pivra::recording_stage
