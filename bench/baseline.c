/* The checker a user would write first, reading every field with fscanf:
 * the yardstick for the benchmark, and a second opinion for the tests. */
#include <stdio.h>
#include <stdlib.h>

static const char *path;
static FILE *dump;

/* The line and column of byte offset in the dump, counted again from the start. */
static void position(long offset, unsigned long long *line, unsigned long long *column) {
    FILE *again = fopen(path, "rb");
    long at = 0, line_start = 0;
    int c;
    *line = 1;
    while (at < offset && (c = getc(again)) != EOF) {
        ++at;
        if (c == '\n') {
            ++*line;
            line_start = at;
        }
    }
    fclose(again);
    *column = (unsigned long long)(offset - line_start + 1);
}

/* What the next field is: 0 an address, 1 to 8 a data byte, 9 the check
 * byte, 10 the block sum; spelt out only when the dump stops short. */
static int role_kind;
static unsigned role_address;

static unsigned read_field(int kind) {
    unsigned value;
    role_kind = kind;
    if (fscanf(dump, "%X", &value) == 1)
        return value;
    char role[64];
    if (role_kind == 0)
        snprintf(role, sizeof role, "a record address");
    else if (role_kind <= 8)
        snprintf(role, sizeof role, "data byte %d of record %04X", role_kind, role_address);
    else if (role_kind == 9)
        snprintf(role, sizeof role, "the check byte of record %04X", role_address);
    else
        snprintf(role, sizeof role, "the block sum after record %04X", role_address);
    unsigned long long line, column;
    fflush(stdout); /* report lines first */
    if (feof(dump)) {
        position(ftell(dump), &line, &column);
        fprintf(stderr, "%s:%llu:%llu: dump ends before the closing field FFFF (expected %s)\n", path, line, column,
                role);
    } else {
        long offset = ftell(dump);
        int c = getc(dump);
        position(offset, &line, &column);
        if (c >= 0x20 && c < 0x7F)
            fprintf(stderr, "%s:%llu:%llu: expected %s, found '%c'\n", path, line, column, role, c);
        else
            fprintf(stderr, "%s:%llu:%llu: expected %s, found byte 0x%02X\n", path, line, column, role, c);
    }
    exit(1);
}

int main(int argc, char **argv) {
    if (argc != 3) {
        printf("Usage:%s offset infile \n", argv[0]);
        return 1;
    }
    int offset = 0;
    if (sscanf(argv[1], "%X", (unsigned *)&offset) != 1) {
        fprintf(stderr, "invalid offset '%s': not a hexadecimal number\n", argv[1]);
        return 1;
    }
    path = argv[2];
    dump = fopen(path, "rb");
    if (dump == NULL) {
        perror(path);
        return 1;
    }
    int line_index = offset / 8;
    unsigned block_sum = 0, address = 0;
    for (;;) {
        address = read_field(0);
        if (address == 0xFFFF)
            break;
        role_address = address;
        unsigned line_sum = ((address >> 8) & 0xFF) + (address & 0xFF);
        for (int i = 1; i <= 8; ++i) {
            unsigned value = read_field(i);
            line_sum += value;
            block_sum += value;
        }
        unsigned check = read_field(9);
        if ((line_sum & 0xFF) != (check & 0xFF))
            printf("%04X::%02X::%02X:NG\n", address, line_sum & 0xFF, check & 0xFF);
        line_index = (int)((unsigned)line_index + 1);
        if (line_index != 32)
            continue;
        unsigned field = read_field(10);
        if ((block_sum & 0xFF) != (field & 0xFF))
            printf("%04X:SUMALL :%02X::%02X:NG\n", address, block_sum & 0xFF, field & 0xFF);
        line_index = 0;
        block_sum = 0;
    }
    return fclose(dump) == 0 ? 0 : -1;
}
