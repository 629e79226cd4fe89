#pragma once

/// A write transaction on the calling thread's connection, taken at once (BEGIN IMMEDIATE): other
/// connections see all of its statements or none, and a failure part-way leaves the old rows whole.
/// Rolled back unless committed.
class GDTransaction final
{
public:
    /// Throws Failure with the engine's text.
    GDTransaction();
    ~GDTransaction();
    GDTransaction(const GDTransaction&) = delete;
    GDTransaction& operator=(const GDTransaction&) = delete;

    /// Throws Failure with the engine's text; the transaction is then rolled back.
    void commit();

private:
    bool m_open = true;
};
