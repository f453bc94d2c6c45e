#pragma once

#include <QByteArray>
#include <QList>

#include <array>
#include <cstdint>
#include <memory>

// The machine id: 16 bytes, the MD5 digest of the identity text
//   [serial "#" model "#" firmware revision "#"] mac-hex "#Vedra"
// where the disk part is present only when a disk identified itself and
// mac-hex is the preferred network adapter's address as 12 lower-case hex
// digits (1a2b3c4d5e6f when no adapter has one). Computed once per process,
// kept in memory only.

// Writes the id as 32 lower-case hex digits and a terminating zero into a
// buffer of at least 33 bytes, zero-filled first; 1 on success, 0 (buffer
// untouched) for a null or shorter buffer.
int getDeviceIdString(char *buffer, int length);

// Copies the 16 id bytes into the buffer; 1 on success, 0 for a null buffer.
int getDeviceIdBytes(uint8_t *buffer);

namespace base::guid {

// One network adapter as the adapter query sees it.
struct AdapterFacts
{
    enum Type { Ethernet = 6, Ppp = 23, Wireless = 71, OtherType = 1 };
    enum MediaSubType { OtherMedia = 0, Wired = 1, WirelessMedia = 2 };

    QByteArray address; // first six bytes count
    int type = OtherType;
    int mediaSubType = OtherMedia;
    bool onPciBus = false;
};

// 0 wired adapter on the PCI bus, 1 wireless, 2 other wired, 3 anything else.
int adapterGrade(const AdapterFacts &adapter);

// The preferred address among adapters in their listed order: the first
// non-zero address is kept, and a later Ethernet or PPP adapter of a strictly
// lower grade replaces it. Six zero bytes when no adapter has an address.
QByteArray preferredAdapterAddress(const QList<AdapterFacts> &adapters);

class CMacFetcher
{
public:
    virtual ~CMacFetcher();

    // The preferred adapter's address (see preferredAdapterAddress); true when
    // it is not all zeros.
    bool fetchFromAdapters(uint8_t mac[6]) const;
    // The NetBIOS adapter status query. Linux has no NetBIOS, so it always
    // gives false and the fall-back address follows.
    bool fetchFromNetBios(uint8_t mac[6]) const;
};

class CHddFetcher
{
public:
    virtual ~CHddFetcher();

    // Identity of the first of the first 16 disks whose serial starts with a
    // letter or digit (or has one at index 19). Outputs are written only on
    // success; each is printable text of at most 255 characters.
    bool fetch(QByteArray &serial, QByteArray &model, QByteArray &firmwareRevision) const;
};

// The id generator: queries the hardware on the first request only.
class CSeqIDGen
{
public:
    CSeqIDGen();
    virtual ~CSeqIDGen();
    CSeqIDGen(const CSeqIDGen &) = delete;
    CSeqIDGen &operator=(const CSeqIDGen &) = delete;

    // The process-wide generator, made on first use and destroyed at exit.
    // Two first requests from different threads at once are not provided for.
    static CSeqIDGen &instance();

    std::array<uint8_t, 16> id();

private:
    std::unique_ptr<std::array<uint8_t, 16>> m_id;
};

} // namespace base::guid
