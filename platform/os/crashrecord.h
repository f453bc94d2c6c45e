#pragma once

#include <cstdint>

// The two blocks the crash catcher leaves in the process's memory for the
// bug-report tool, which reads them from outside (process_vm_readv or
// /proc/<pid>/mem). Native byte order; addresses are 64 bits wide whatever the
// process's pointer size. Both programs compile this header, so the layouts
// are fixed by the static_asserts below.
namespace platform::os::crash {

constexpr std::uint32_t RecordMagic = 0x5243564c; // "LVCR"
constexpr std::uint32_t InfoMagic = 0x4943564c;   // "LVCI"

// Values of CrashRecordHead::state.
constexpr std::uint32_t StateArmed = 1;
constexpr std::uint32_t StateEnding = 5;

// Exception codes of CrashInfoBlock::exceptionCode; 0 for a plain signal.
// std::terminate without an active exception, which is how a pure virtual
// call ends ("pure virtual method called").
constexpr std::uint32_t PureCallCode = 0xE0000002;

enum TextIndex { ApplicationName, ProductName, ExecutablePath, CommandLine, SecondExecutablePath, TextCount };

// The crash record: made once when the catcher is installed, never freed. The
// head is followed by the five texts, UTF-16 each with its terminating zero,
// back to back in TextIndex order; size is therefore sizeof(head) plus twice
// the texts' characters plus 10.
struct CrashRecordHead
{
    std::uint32_t size;  // whole record in bytes
    std::uint32_t magic; // RecordMagic
    std::uint32_t processId;
    std::uint32_t installThreadId; // thread that installed the catcher
    std::uint32_t number;          // the installation number argument
    std::uint8_t flag;             // the installation flag argument, 0 or 1
    std::uint8_t silent;           // 1 when the tool is started with /silence
    std::uint8_t reserved[2];
    std::uint32_t state;                  // StateArmed, StateEnding once the process ends
    std::uint32_t textOffsets[TextCount]; // offset of each text from the record's start
    std::uint64_t startTimeUs;            // process start on the boot clock
};
static_assert(sizeof(CrashRecordHead) == 56, "record head layout");

// Register sets of CrashInfoBlock::registerSet, in their kernel order:
// x86-64 the 23 general registers of mcontext_t (r8 … r15, rdi, rsi, rbp, rbx,
// rdx, rax, rcx, rsp, rip, eflags, csgsfs, err, trapno, oldmask, cr2);
// AArch64 x0 … x30, sp, pc, pstate.
constexpr std::uint32_t RegistersNone = 0;
constexpr std::uint32_t RegistersX86_64 = 1;
constexpr std::uint32_t RegistersAArch64 = 2;
constexpr int MaxRegisters = 40;
constexpr int MaxFrames = 64;
constexpr int NoteSize = 256;

// The crash information block: built on the crashing thread's (signal) stack
// for one report and valid while the report waits for the tool's answer.
struct CrashInfoBlock
{
    std::uint32_t magic;       // InfoMagic
    std::uint32_t size;        // sizeof(CrashInfoBlock)
    std::uint32_t threadId;    // the crashing thread
    std::uint32_t reportCount; // reports made on this thread, this one included
    std::uint64_t runTimeUs;   // time since the process started, 0 when unknown
    std::uint32_t endsProcess; // 1: the report ends the process
    std::int32_t signal;
    std::int32_t signalCode;       // si_code
    std::uint32_t exceptionCode;   // see PureCallCode
    std::uint64_t faultAddress;    // si_addr
    std::uint64_t contextAddress;  // the signal's ucontext_t
    std::uint64_t recordAddress;   // the CrashRecordHead
    std::uint64_t availableMemory; // available physical memory in bytes, 0 when unknown
    std::uint32_t registerSet;
    std::uint32_t registerCount;
    std::uint64_t registers[MaxRegisters];
    std::uint64_t stackPointer;       // of the interrupted code
    std::uint64_t instructionPointer; // of the interrupted code
    std::uint32_t backtraceDepth;
    std::uint32_t reserved;
    std::uint64_t backtrace[MaxFrames]; // return addresses, innermost first
    char note[NoteSize];                // zero-terminated remark (uncaught exception type, …)
};
static_assert(sizeof(CrashInfoBlock) == 1192, "information block layout");

} // namespace platform::os::crash
