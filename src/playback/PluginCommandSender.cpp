/*
 * Passes playback's stop command straight on to the plug-in link server.
 */
#include "PluginCommandSender.h"

#include "link/AppIPCServer.h"

void AppIPCServerCommands::sendStopCommand()
{
    server.sendStopCommand();
}
