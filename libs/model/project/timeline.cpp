#include "model/project/timeline.h"

#include "model/project/finite.h"
#include "model/project/names.h"

namespace pivra::project {

std::optional<TransitionKind> transition_kind_from_name(std::string_view name) {
  return enum_from_name<TransitionKind>(name);
}

std::optional<Cinematic3d> cinematic3d_from_name(std::string_view name) {
  return enum_from_name<Cinematic3d>(name);
}

}  // namespace pivra::project
