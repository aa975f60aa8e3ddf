#pragma once

namespace tarvo {

class CommandTree;

/// `tarvo apps`: the user's apps, hosted by the service or self-hosted.
namespace AppsCommand {
void add(CommandTree& tree);
}

} // namespace tarvo
