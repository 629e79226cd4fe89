// The dot-stuffing and base64 streams, fed in pieces split anywhere: each decoder gives back exactly
// what its encoder was given, and raw input never makes a decoder give more than it got.
#include "platform/Base64Stream.h"
#include "platform/DotStuffing.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QList>

namespace {

// Empty bytes never reach feed, so the stream's finish must cope alone. The generator is taken by
// reference: its state runs on, and each stream is split at other points.
template<class Feed> void inPieces(const QByteArray& bytes, InputRandom& random, Feed feed)
{
    qint64 pos = 0;
    while (pos < bytes.size()) {
        // The draw is 1 to 97, so pos moves at every turn; 100 bytes with draws 60 and 80 go as 60
        // and 40.
        const qint64 piece = qMin<qint64>(random.next(97), bytes.size() - pos);
        feed(bytes.constData() + pos, piece);
        pos += piece;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    InputRandom random(data, size);

    DotStuffing::Stuffer stuffer;
    QByteArray stuffed;
    inPieces(bytes, random, [&](const char* p, qint64 n) { stuffer.feed(p, n, stuffed); });
    stuffer.finish(stuffed);
    DotStuffing::Unstuffer unstuffer;
    QByteArray unstuffed;
    // Keeps the answer to the last piece only: the end mark must be complete once everything is
    // fed, for empty input too.
    bool done = false;
    inPieces(stuffed, random, [&](const char* p, qint64 n) { done = unstuffer.feed(p, n, unstuffed); });
    FUZZ_CHECK(done, QString::number(stuffed.size()));
    // The end mark needs a line of its own, so an open last line gains a line end: "ab" comes back
    // as "ab\r\n", "ab\n" unchanged.
    const QByteArray expected = bytes.isEmpty() || bytes.endsWith('\n') ? bytes : bytes + "\r\n";
    FUZZ_CHECK(unstuffed == expected, QString::fromLatin1(unstuffed.toHex().left(200)));

    DotStuffing::Unstuffer raw;
    QByteArray rawOut;
    inPieces(bytes, random, [&](const char* p, qint64 n) { raw.feed(p, n, rawOut); });
    FUZZ_CHECK(rawOut.size() <= bytes.size(), QString::number(rawOut.size()));

    Base64Stream::Encoder encoder;
    QByteArray encoded;
    inPieces(bytes, random, [&](const char* p, qint64 n) { encoder.feed(p, n, encoded); });
    encoder.finish(encoded);
    // Splitting at LF leaves the CR on the line, so 77 allows 76 characters and that CR.
    for (const QByteArray& line : encoded.split('\n'))
        FUZZ_CHECK(line.size() <= 77, QString::number(line.size()));
    Base64Stream::Decoder decoder;
    QByteArray decoded;
    inPieces(encoded, random, [&](const char* p, qint64 n) { decoder.feed(p, n, decoded); });
    decoder.finish(decoded);
    FUZZ_CHECK(decoded == bytes, QString::fromLatin1(encoded.left(200)));

    Base64Stream::Decoder rawDecoder;
    QByteArray rawDecoded;
    inPieces(bytes, random, [&](const char* p, qint64 n) { rawDecoder.feed(p, n, rawDecoded); });
    rawDecoder.finish(rawDecoded);
    // Four characters carry three bytes; the 3 covers rounding, so 5 bytes of input may give at
    // most 6.
    FUZZ_CHECK(rawDecoded.size() <= bytes.size() * 3 / 4 + 3, QString::number(rawDecoded.size()));
    return 0;
}
