// POSIX mailbox objects. Placeholder until the mailbox lands: every open
// fails, so messages go to standard output.
#include "platform/platform.h"

namespace vetrasc::platform {

MailboxNames DefaultMailboxNames() { return {"/DravixMapMutex", "/DravixMapMessage"}; }

std::unique_ptr<MailboxClient> CreateMailboxClient(const MailboxNames&) { return nullptr; }
std::unique_ptr<MailboxServer> CreateMailboxServer(const MailboxNames&) { return nullptr; }

}  // namespace vetrasc::platform
