#pragma once

class ExchangeJob;
class TRecThread;
class TSendThread;

// The transport steps of the load and the unload. Each runs on the job's thread, writes its lines
// through the job, closes whatever session it opened on every way out, and either returns (the job
// goes on) or writes its error line and calls job.end(). The job runs HangUp after a fetch or a
// delivery however it ended.

/// Raises the base's dial-up connection when AutoConn is on; a failed connect ends the job.
void RaiseDialUp(ExchangeJob& job);
/// Drops the connection when AutoDisConn is on.
void HangUp(ExchangeJob& job);

/// Fetch steps of the load: they set job.setArchivePath() and, with several codes, call
/// job.recordReceivedCode() for every archive obtained.
void FetchByMail(TRecThread& job);
void FetchByFtp(TRecThread& job);
void FetchFromFolder(TRecThread& job);
/// After a load that passed: deletes from the mailbox, in a session of its own, the letters whose
/// archives it loaded.
void DeleteLoadedLetters(TRecThread& job);

/// Delivery steps of the unload: for each code that job.shouldSend() allows, job.outgoingFile(code).
void SendByMail(TSendThread& job);
void SendByFtp(TSendThread& job);
void SendToFolder(TSendThread& job);
