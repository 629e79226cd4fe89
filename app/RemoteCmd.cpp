/*
 * Turns the request switches into a list of candidate requests and offers them one by one to a
 * sender that the caller supplies. The same parsing thus serves any way of delivery.
 */
#include "app/RemoteCmd.h"

QList<RemoteRequest> RemoteCmd::candidates(const CommandLine& commandLine)
{
    static const struct
    {
        QStringView word;
        int number;
        bool forBase;
    } switches[] = {
        { u"ALL_READ", RemoteRequest::AllRead, false },
        { u"ALL_WRITE", RemoteRequest::AllWrite, false },
        { u"ALL_READ_WRITE", RemoteRequest::AllReadWrite, false },
        { u"READ", RemoteRequest::Read, true },
        { u"WRITE", RemoteRequest::Write, true },
        { u"READ_WRITE", RemoteRequest::ReadWrite, true },
    };
    // The table order is the priority: with both /READ and /ALL_READ present, ALL_READ is chosen
    // and the numbers are ignored.
    for (const auto& entry : switches) {
        if (!commandLine.hasSwitch(entry.word))
            continue;
        if (!entry.forBase)
            return { RemoteRequest { entry.number, 0 } };
        QList<RemoteRequest> requests;
        for (const QString& argument : commandLine.arguments()) {
            bool isNumber = false;
            // "/READ 5 abc 7" gives Read requests for 5 and 7. Without a number the list stays
            // empty, and later switches are not tried.
            const qint32 id = argument.toInt(&isNumber, 10);
            if (isNumber)
                requests.append(RemoteRequest { entry.number, id });
        }
        return requests;
    }
    return {};
}

bool RemoteCmd::dispatch(const CommandLine& commandLine, const Sender& send)
{
    // Candidates are alternatives, not a batch: 7 is offered only if 5 was refused.
    for (const RemoteRequest& request : candidates(commandLine)) {
        if (send(request))
            return true;
    }
    return false;
}
