#pragma once

#include "jobs/ExchangeJob.h"

/// "Выгрузка" of one base: make 1C write the outgoing archive (one per code for a central base)
/// and deliver it.
class TSendThread final : public ExchangeJob
{
    Q_OBJECT

public:
    TSendThread(JobHost& host, qint32 baseId, bool onlyIfLoaded, qint32 entryId);

    bool onlyIfLoaded() const { return m_onlyIfLoaded; }
    /// The archive 1C wrote for a code: SendFile for a one-code base, CP/<code>0.zip in the base
    /// folder otherwise.
    QString outgoingFile(const QString& code) const;
    /// Whether a code is delivered: with several codes and unload-only-if-loaded, only a code the
    /// preceding load fetched (taking it from the received codes).
    bool shouldSend(const QString& code);

private:
    void work() override;
    void checkOutgoingFiles();
    /// Embeds the extra files and the list of received ones into each outgoing archive.
    void embedFiles();
    void deliver();

    const bool m_onlyIfLoaded;
};
