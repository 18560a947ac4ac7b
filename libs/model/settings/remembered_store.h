#pragma once
// A credential store in front of another that remembers what each item holds,
// as it was last read, written or removed, and leaves out the calls that would
// change nothing. The settings are saved on every change (every key typed in
// the speaker notes), and each call to the desktop's store is a D-Bus round
// trip; a failed call is forgotten, so the next one asks again.

#include <memory>

#include "model/settings/credentials.h"

namespace pivra::settings {

std::unique_ptr<CredentialStore> remember_items(std::unique_ptr<CredentialStore> store);

}  // namespace pivra::settings
