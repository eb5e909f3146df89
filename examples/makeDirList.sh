#!/bin/sh
# Writes a DIR.LST: the file directories of a small bulletin board, one
# 96-byte record each. A record holds the DIR file's path and name (30 bytes),
# the path its files are downloaded from (30 bytes) and the description shown
# to callers (35 bytes), each padded with blanks, then the sort type as one
# binary byte from 0 to 4.
#
#   makeDirList.sh               the example, examples/DIR.LST (37 records)
#   makeDirList.sh COUNT [FILE]  COUNT records into FILE (./DIR.LST if not
#                                given): the example's records over and over,
#                                so that the first 37 are the example itself
#
# 32767 records is the longest list rovan dumps; 32768 or more it refuses with
# Overflow.
#
# Each input line below is: DIR file|download path|description|sort type.
# An empty field becomes a field of blanks only. A description longer than 35
# bytes is refused rather than cut, so that what is written is what was meant.
set -eu

usage() {
    echo "usage: makeDirList.sh [COUNT [FILE]]" >&2
    exit 2
}
here=$(dirname "$0")
count=
case $# in
    0) out="$here/DIR.LST" ;;
    1 | 2)
        case $1 in
            '' | *[!0-9]*) usage ;;
        esac
        count=$1
        out=${2:-DIR.LST} ;;
    *) usage ;;
esac
tmp="$out.tmp"

LC_ALL=C
export LC_ALL

: >"$tmp"
while IFS='|' read -r dirFile downloadPath description sortType; do
    for field in "$dirFile:30" "$downloadPath:30" "$description:35"; do
        text=${field%:*}
        limit=${field##*:}
        if [ "${#text}" -gt "$limit" ]; then
            printf 'makeDirList.sh: "%s" is longer than %s bytes\n' "$text" "$limit" >&2
            rm -f "$tmp"
            exit 1
        fi
    done
    case $sortType in
        [0-4]) ;;
        *) printf 'makeDirList.sh: bad sort type "%s"\n' "$sortType" >&2
           rm -f "$tmp"
           exit 1 ;;
    esac
    printf '%-30s%-30s%-35s' "$dirFile" "$downloadPath" "$description" >>"$tmp"
    printf "\\00$sortType" >>"$tmp"
done <<'EOF'
C:\PCB\MAIN\DIR1|D:\FILES\NEW\|New Uploads - Not Yet Checked|4
C:\PCB\MAIN\DIR2|D:\FILES\UTIL\|DOS Utilities and System Tools|1
C:\PCB\MAIN\DIR3|D:\FILES\COMM\|Communications: Terminals, Doors|1
C:\PCB\MAIN\DIR4|D:\FILES\ARC\|Archivers, Compressors & Extractors|1
C:\PCB\MAIN\DIR5|D:\FILES\GAMES\|Games - Arcade, Adventure, Puzzles|2
C:\PCB\MAIN\DIR6|D:\FILES\PROG\|Programming: Pascal, C, Assembler|1
C:\PCB\MAIN\DIR7|D:\FILES\TEXT\|Text Files: Articles and Newsletter|0
C:\PCB\MAIN\DIR8|D:\FILES\GFX\|Graphics, Fonts and Clip Art|3
C:\PCB\MAIN\DIR9|D:\FILES\BUS\|Business and Finance Programs|1
C:\PCB\MAIN\DIR10|D:\FILES\EDU\|Education and Science|1
C:\PCB\MAIN\DIR11|D:\FILES\VIRUS\|Virus Scanners - Updated Every Week|4
C:\PCB\MAIN\DIR12|E:\SYSOP\|Sysop's Own Programs|0
C:\PCB\MAIN\DIR13|||0
C:\PCB\MAIN\DIR14|E:\PRIVATE\|Private Uploads to Sysop Only|2
C:\PCB\HAMRADIO\DIR1|D:\FILES\HAM\LOGS\|Amateur Radio: Logging Software|1
C:\PCB\HAMRADIO\DIR2|D:\FILES\HAM\PACKET\|Packet Radio and TNC Utilities|1
C:\PCB\HAMRADIO\DIR3|D:\FILES\HAM\|Antenna Design, Propagation Charts|3
C:\PCB\OS2\DIR1|D:\FILES\OS2\UTIL\|OS/2 Utilities and Drivers|1
C:\PCB\OS2\DIR2|D:\FILES\OS2\PM\|OS/2 Presentation Manager Programs|1
C:\PCB\WINDOWS\DIR1|D:\FILES\WIN\UTIL\|Windows 3.x Utilities|1
C:\PCB\WINDOWS\DIR2|D:\FILES\WIN\ICONS\|Windows Icons, Wallpaper, Sounds|2
C:\PCB\WINDOWS\DIR3|D:\FILES\WIN\SCRSAVE\|Screen Savers for Windows|1
C:\PCB\GENEALOG\DIR1|D:\FILES\GENEA\|Genealogy: GEDCOM Tools and Data|0
C:\PCB\MEDICAL\DIR1|D:\FILES\MED\|Medical and Health Information|1
C:\PCB\PCBOARD\DIR1|D:\FILES\PCB\DOORS\|PCBoard Doors and Door Utilities|1
C:\PCB\PCBOARD\DIR2|D:\FILES\PCB\PPE\|PPE Programs for PCBoard 15.x|1
C:\PCB\PCBOARD\DIR3|D:\FILES\PCB\|Sysop Tools: Log Readers, Editors|4
C:\PCB\CDROM\DIR1||CD-ROM Disc 1 - Shareware Library|0
C:\PCB\CDROM\DIR2||CD-ROM Disc 2 - Shareware Library|0
C:\PCB\CDROM\DIR3||CD-ROM Disc 3 - Public Domain Texts|0
C:\PCB\MUSIC\DIR1|D:\FILES\MUSIC\MOD\|Music Modules: MOD, S3M, XM Players|2
C:\PCB\MUSIC\DIR2|D:\FILES\MUSIC\MIDI\|MIDI Files and Sequencer Programs|2
C:\PCB\VERIFIED\DIR1|F:\RESTRICT\|Verified Callers Only - Ask Sysop|3
|||0
C:\PCB\LOCAL\DIR1|D:\FILES\LOCAL\|Local Club Newsletters and Minutes|4
C:\PCB\LOCAL\DIR2|D:\FILES\LOCAL\MAPS\||1
C:\PCB\MAIN\DIR15|D:\FILES\DEAD\|Old Files Awaiting Deletion|0
EOF

if [ -n "$count" ]; then
    # Whole rounds of the example first, then the first records of one more.
    example="$out.example"
    mv "$tmp" "$example"
    perRound=37
    : >"$tmp"
    round=0
    while [ "$round" -lt $((count / perRound)) ]; do
        cat "$example" >>"$tmp"
        round=$((round + 1))
    done
    head -c $((count % perRound * 96)) "$example" >>"$tmp"
    rm -f "$example"
fi
mv "$tmp" "$out"
