#pragma once

#include "platform/ParallelDeflate.h"

#include <QString>

#include <memory>
#include <zip.h>

/// A file of a ZIP save as ParallelDeflate deflates it, handed to libzip as data already compressed,
/// so that libzip writes it as it stands. libzip owns the source and frees it.
class DeflatedSource final
{
public:
    /// A libzip source for item of deflate (the file at path); nullptr with error set when libzip
    /// refuses it.
    static zip_source_t* create(
        std::shared_ptr<ParallelDeflate> deflate, int item, const QString& path, zip_error_t* error);

    ~DeflatedSource();
    DeflatedSource(const DeflatedSource&) = delete;
    DeflatedSource& operator=(const DeflatedSource&) = delete;

private:
    DeflatedSource(std::shared_ptr<ParallelDeflate> deflate, int item, const QString& path);

    static zip_int64_t call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command);
    bool take();
    zip_int64_t stat(void* data, zip_uint64_t length);
    zip_int64_t attributes(void* data, zip_uint64_t length);

    std::shared_ptr<ParallelDeflate> m_deflate;
    const int m_item;
    const QString m_path;
    bool m_taken = false;
    ParallelDeflate::Result m_result;
    qint64 m_position = 0;
    zip_error_t m_error;
};
