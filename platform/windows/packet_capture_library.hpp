#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "kelvora/platform/result_codes.hpp"
#include "platform/frame_pattern.hpp"

namespace platform::windows {

// The few records of the pcap interface the library touches, as the pcap
// interface publishes them; everything else of them is the capture
// library's own business.
struct PcapInterface {
    PcapInterface* next;
    char* name;
    char* description;
    void* addresses;
    unsigned flags;
};

struct PcapPacketHeader {
    long seconds;        // struct timeval of Windows: two 32-bit longs
    long microseconds;
    unsigned captured;   // caplen
    unsigned length;     // len
};

// struct pcap_stat of Windows: the counts since the capture was opened. The
// library reads ps_drop alone; the fields behind it are there for capture
// libraries that fill them.
struct PcapStatistics {
    unsigned received;          // ps_recv
    unsigned dropped;           // ps_drop: no room in the kernel buffer
    unsigned droppedByAdapter;  // ps_ifdrop
    unsigned captured;          // ps_capt
    unsigned sent;              // ps_sent
    unsigned lostOnTheNetwork;  // ps_netdrop
};

// struct bpf_program: a classic BPF program for a capture's filter.
struct PcapProgram {
    unsigned length;                                 // bf_len
    const platform::any::BpfInstruction* instructions; // bf_insns
};

struct PcapHandle; // pcap_t

// The seven entry points, resolved by name in this order, and five optional
// ones. Valid while a reference to the library is held; all null while none
// is loaded.
struct PacketCaptureEntryPoints {
    int (*findAllDevices)(PcapInterface** list, char* errorBuffer);                      // pcap_findalldevs
    void (*freeAllDevices)(PcapInterface* list);                                          // pcap_freealldevs
    PcapHandle* (*openLive)(const char* device, int snapLength, int promiscuous, int timeoutMs,
                            char* errorBuffer);                                           // pcap_open_live
    void (*close)(PcapHandle* capture);                                                   // pcap_close
    int (*nextEx)(PcapHandle* capture, PcapPacketHeader** header, const unsigned char** data); // pcap_next_ex
    int (*sendPacket)(PcapHandle* capture, const unsigned char* frame, int length);      // pcap_sendpacket
    char* (*getError)(PcapHandle* capture);                                               // pcap_geterr
    // Not needed to load the library, so null where it lacks them: the size
    // of a capture's kernel buffer (WinPcap and Npcap have it), the
    // capture's counts, its filter and reading without blocking (0 on
    // success), and the event a capture signals when it holds frames to
    // read (null where it has none).
    int (*setBuffer)(PcapHandle* capture, int bytes);                                    // pcap_setbuff
    int (*statistics)(PcapHandle* capture, PcapStatistics* counts);                      // pcap_stats
    int (*setFilter)(PcapHandle* capture, PcapProgram* program);                        // pcap_setfilter
    int (*setNonblocking)(PcapHandle* capture, int nonblocking, char* errorBuffer);      // pcap_setnonblock
    HANDLE (*getEvent)(PcapHandle* capture);                                              // pcap_getevent
};

// The size of the capture library's error buffers (PCAP_ERRBUF_SIZE).
constexpr size_t PCAP_ERROR_BUFFER_SIZE = 256;

// Takes a reference to the packet-capture library, loading it on the first
// one: S_OK; 0x800703EB when the count cannot grow; 0x8007007E when no
// usable library is found in the library's own folder, the system folder or
// the system folder's Npcap subfolder (in this order).
HRESULT acquirePacketCaptureLibrary();
// Gives a reference back, unloading the library with the last one: S_OK, or
// 0x80070001 without a reference. Never throws, also during process exit.
HRESULT releasePacketCaptureLibrary();

// The entry points of the loaded library.
const PacketCaptureEntryPoints& packetCaptureEntryPoints();

// Loads folder\wpcap.dll unless folder holds the Win10Pcap capture driver
// (which is not supported); its own DLLs, Packet.dll among them, come from
// the same folder. The folder is UTF-8 (or text of the ANSI code page); one
// that is neither loads nothing. The module, or null with the reason logged.
HMODULE loadPacketCaptureLibraryFrom(const char* folder);

// True when folder\Packet.dll names its product "Win10Pcap" in its version
// resource (any case).
bool isWin10PcapAt(const char* folder);

// The folders searched, in order: the folder of this library's own file, the
// system folder and its Npcap subfolder; each in UTF-8, ending in "\".
std::vector<std::string> packetCaptureSearchFolders();

// Lets tests search folders of their own instead (null: the real ones);
// wine keeps its own wpcap.dll in the system folder.
void setPacketCaptureSearchFoldersForTesting(std::vector<std::string> (*folders)());

// References held now.
uint64_t packetCaptureReferenceCount();

} // namespace platform::windows
