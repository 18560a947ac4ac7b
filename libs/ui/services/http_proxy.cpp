#include "ui/services/http_proxy.h"

#include "net/http.h"

namespace pivra::http {

void apply_proxy(const settings::AdvancedSettings& advanced) { set_proxy(advanced.proxy.uri()); }

}  // namespace pivra::http
