#pragma once

#include <juce_core/juce_core.h>

class AppIPCServer;

/** The commands that playback sends to the connector plug-ins: the sending side of
    the plug-in link server. The application hands over AppIPCServerCommands; tests
    give a recorder. Message thread.
*/
class PluginCommandSender
{
public:
    virtual ~PluginCommandSender() = default;

    /** Every connected plug-in stops. */
    virtual void sendStopCommand() = 0;
};

/** The plug-in link server as a PluginCommandSender. The server must outlive it. */
class AppIPCServerCommands : public PluginCommandSender
{
public:
    explicit AppIPCServerCommands (AppIPCServer& s)
        : server (s) {}

    void sendStopCommand() override;

private:
    AppIPCServer& server;
};
