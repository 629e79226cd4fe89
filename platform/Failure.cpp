/*
 * Converts the text once, so what() can return a pointer into m_utf8.
 */
#include "platform/Failure.h"

Failure::Failure(QString text)
    : m_text(std::move(text))
    , m_utf8(m_text.toUtf8())
{ }
