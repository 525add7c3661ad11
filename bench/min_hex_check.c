/* The yardstick of the loader's "*.hex" check pass: a minimal checker in plain C that makes the
 * same checks in one streaming loop (a record mark first, upper-case hexadecimal digits, the
 * length 2n + 11 of at most 80 characters, the checksum, type 04 upper addresses, the sector
 * of each data record's start address for device type 2, and a data record followed by an
 * end-of-file record). Blank lines are passed over, as the loader does.
 *   bench_min_hex_check FILE
 * prints "MILLISECONDS ms PEAK_RSS kB RECORDS MASK", timed from the open to the close. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

enum { kChunk = 1 << 16, kMaxLine = 80 };

static const uint32_t kLow[8] = {0x3F6000, 0x3F4000, 0x3F2000, 0x3F0000,
                                 0x3EE000, 0x3EC000, 0x3EA000, 0x3E8000};
static const uint32_t kHigh[8] = {0x3F8000, 0x3F6000, 0x3F4000, 0x3F2000,
                                  0x3F0000, 0x3EE000, 0x3EC000, 0x3EA000};

static signed char nibble[256];

struct State {
    uint32_t ext;
    long records;
    int mask;
    int data_seen;
    int end_seen;
};

/* 1 for a good record (or a blank line), 0 for a bad one. */
static int check_line(const unsigned char* s, size_t n, struct State* st) {
    while (n > 0 && s[n - 1] == '\r') --n;
    size_t blank = 0;
    while (blank < n && (s[blank] == ' ' || s[blank] == '\t')) ++blank;
    if (blank == n) return 1;
    if (n < 11 || n > kMaxLine || s[0] != ':' || (n & 1) == 0) return 0;
    unsigned char bytes[40];
    unsigned sum = 0;
    size_t count = (n - 1) / 2;
    for (size_t i = 0; i < count; ++i) {
        int h = nibble[s[1 + 2 * i]], l = nibble[s[2 + 2 * i]];
        if ((h | l) < 0) return 0;
        bytes[i] = (unsigned char)(h << 4 | l);
        sum += bytes[i];
    }
    if ((sum & 0xFF) != 0 || bytes[0] != count - 5) return 0;
    ++st->records;
    int type = bytes[3];
    if (type == 4 && !st->end_seen) {
        st->ext = (uint32_t)(bytes[4] << 8 | bytes[5]) << 16;
    } else if (type == 0 && !st->end_seen) {
        uint32_t address = st->ext + (uint32_t)(bytes[1] << 8 | bytes[2]);
        for (int k = 0; k < 8; ++k)
            if (kLow[k] <= address && address < kHigh[k]) {
                st->mask |= 1 << k;
                break;
            }
        st->data_seen = 1;
    } else if (type == 1 && !st->end_seen) {
        st->end_seen = st->data_seen;
        if (!st->data_seen) return 0;
    }
    return 1;
}

static int check_file(FILE* f, struct State* st) {
    static unsigned char chunk[kChunk];
    unsigned char line[kMaxLine + 2];
    size_t kept = 0; /* characters of a line that began in an earlier chunk */
    int too_long = 0;
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) {
        const unsigned char* p = chunk;
        const unsigned char* end = chunk + got;
        while (p < end) {
            const unsigned char* lf = memchr(p, '\n', (size_t)(end - p));
            size_t n = (size_t)((lf ? lf : end) - p);
            if (kept + n > kMaxLine + 1) too_long = 1;
            if (!lf) {
                if (!too_long) memcpy(line + kept, p, n);
                kept += n;
                break;
            }
            int ok;
            if (kept == 0 && !too_long) {
                ok = check_line(p, n, st);
            } else {
                if (!too_long) memcpy(line + kept, p, n);
                ok = !too_long && check_line(line, kept + n, st);
            }
            if (!ok) return 0;
            kept = 0;
            too_long = 0;
            p = lf + 1;
        }
    }
    if (ferror(f) || too_long) return 0;
    if (kept > 0 && !check_line(line, kept, st)) return 0;
    return st->data_seen && st->end_seen;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    memset(nibble, -1, sizeof nibble);
    for (int c = '0'; c <= '9'; ++c) nibble[c] = (signed char)(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) nibble[c] = (signed char)(c - 'A' + 10);

    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    FILE* f = fopen(argv[1], "rb");
    if (!f) return 1;
    struct State st = {0x3F0000, 0, 0, 0, 0};
    int good = check_file(f, &st);
    fclose(f);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    double ms = (double)(t1.tv_sec - t0.tv_sec) * 1e3 + (double)(t1.tv_nsec - t0.tv_nsec) / 1e6;
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("%.3f ms %ld kB %ld 0x%02X\n", ms, usage.ru_maxrss, st.records, st.mask);
    return good ? 0 : 1;
}
