#!/usr/bin/env python3
"""Kill -9 crash test of every job operation of kestrovane-cli.

For each operation case the test builds a tree of the case's own shape,
runs the job once without interruption in a data folder of its own (the
reference), then runs the same job on an identical copy of the tree, killing
the process with SIGKILL at moments spread over the duration of the
reference run and resuming it with `kestrovane-cli run` until the job ends.
A kill lands inside a run when the run is still going at its moment; the
moments are used so that as many as possible land: the first run on a fresh
copy takes the largest moment left, the runs after a kill one of those that
fit into the work left, and when none fits the job is let finish and the
moments left go to a new round on a fresh copy (a moment whose run ended
first is tried in one more round, then counted as missed). The end state of
every round is compared with the reference: the same names (serial numbers
included), the same contents, no temporary files left behind in the tree or
the data folder, the job FINISHED without a counted error. Where two runs
legitimately write different bytes (the random counter block of encrypted
files, the check block of name-encryption headers, the layout of zip
archives) the test compares what has to be equal: the header fields that
must match, the decrypted contents, and the entries of the archives (every
file exactly once).

The tree of a case is the base tree of TREE_*, FILE_KB and BIG_* plus what
makes that operation work long: small files (COPY, MOVE, DELETE, ENCRYPT,
the name encryption, COMPRESS), files with long names (RENAME), empty
folders alone and in chains (CLEAN), chains of single sub-folders (SHRINK),
more large files (the slowed-down move). EXTRA scales these additions.

Cases that need the fault library (tests/support/fault_shim.c, given as the
second argument) run the job's runs with LD_PRELOAD of it and their KV_FAULT
rules; they are skipped without it:
  move-slow  MOVE from /dev/shm to the disk with every write and in-kernel
             copy into the target held up DELAY_US, so that kills land inside
             the copies of large files
  (every case runs without it too:)
  ask        COPY with --on-conflict ask onto a target that holds edited
             copies of some files: the run sets them aside and stops PAUSED
             with the decisions waiting; `resolve JOB --all keep-both`
             answers them and the next run applies the answers. Kills land
             in both runs; every conflict is answered and applied once.
  copy-fat, move-fat  COPY and MOVE onto a FAT32 image mounted with fusefat
             (skipped with the reason when fusefat, mkfs.vfat or /dev/fuse is
             missing or the mount fails). The tree has plain ASCII names
             (fusefat refuses others), no symbolic links and no names that
             differ only in case; names and contents are compared, which is
             all FAT keeps. fusefat breaks on truncating a file of more than
             one cluster, so the library turns the O_TRUNC open of a resumed
             copy into removing the file and making it anew.
A sanitized binary gets verify_asan_link_order=0 added to ASAN_OPTIONS.

Usage: crash_test.py PATH/TO/kestrovane-cli [PATH/TO/libkv_fault_shim.so]

Environment (all optional):
  SEED        seed of the trees and the kill moments (default: random, printed)
  KILLS       kills per case (default 20)
  CASES       space-separated subset of the case names (default all), from:
              copy move move-xfs move-slow copy-fat move-fat delete delete-trash ask
              rename-in-folders rename-top-folders rename-global clean shrink
              encrypt decrypt encrypt-v1 encrypt-name decrypt-name compress decompress
              copy-verify move-verify undo-rename undo-move undo-shrink rename-dates
  TREE_DEPTH  levels of sub-folders below the selected folder (default 2)
  TREE_DIRS   sub-folders per folder (default 3)
  TREE_FILES  files per folder (default 4)
  FILE_KB     largest size of an ordinary file in KiB (default 64)
  BIG_FILES   number of large files spread over the tree (default 2)
  BIG_MB      size of each large file in MiB (default 4)
  EXTRA       items each case adds to the base tree, times the case's share
              (default 400: 3200 files to delete, 100 chains to shrink)
  NAME_LEN    length of the long names of the RENAME cases (default 120)
  DELAY_US    microseconds each write into the target waits in move-slow
              (default 5000)
  PACE_US     microseconds every open, rename, unlink and mkdir of a path in
              the tree waits, with the fault library, in the cases without
              rules of their own (default 300; 0: none): durations then
              follow the count of items rather than the load of the disk
  FAT_MB      size of the FAT32 image (default 128)
  ARCHIVE_MB  archive part size of the compress jobs in MB (default 1)
  TMPDIR      where the work folder is made; /dev/shm holds the other side
              of the cross-file-system moves (the cases are skipped without it)
  KEEP        1 keeps the work folders (their path is printed)

Prints one line per case with the kills that landed inside a run (and how
many of them fell within the start-up time of the program, measured
beforehand), the runs and rounds, the tree, and the differences of a failed
case below it; then a table of every case (case, tree shape, kills landed,
runs, rounds, reference seconds, verdict) and "N passed, M failed" (",
K skipped"). The exit status is 1 when a case failed, 2 on a usage error.
"""

import hashlib
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unicodedata
import urllib.parse
import zipfile
import zlib

PASSWORD = "crash test pass"
IDENTIFIER = "CrashTest"
ENCRYPTED_MAGIC = bytes.fromhex("2151483a8b1c37f68ee7bffe41455331")
HEADER_SIZE = 80
# The authenticated format: its own magic and an 88-byte header.
SEALED_MAGIC = bytes.fromhex("2151483a8b1c37f68ee7bffe41455332")
SEALED_HEADER_SIZE = 88
TEMP_PREFIX = ".kestrovane-"
NAME_HEADER = "[X].meta"
SHM = "/dev/shm"
MAX_LISTED = 15  # differences listed per kind; the rest is counted


def env_int(name, default):
    text = os.environ.get(name, "")
    if text == "":
        return default
    try:
        value = int(text)
    except ValueError:
        sys.exit(f"crash_test: {name} must be a whole number, not \"{text}\"")
    if value < 0:
        sys.exit(f"crash_test: {name} must not be negative")
    return value


class Config:
    def __init__(self):
        self.seed = env_int("SEED", random.SystemRandom().randrange(1, 2**31))
        self.kills = env_int("KILLS", 20)
        self.depth = env_int("TREE_DEPTH", 2)
        self.dirs = env_int("TREE_DIRS", 3)
        self.files = env_int("TREE_FILES", 4)
        self.file_kb = env_int("FILE_KB", 64)
        self.big_files = env_int("BIG_FILES", 2)
        self.big_mb = env_int("BIG_MB", 4)
        self.archive_mb = max(1, env_int("ARCHIVE_MB", 1))
        self.extra = env_int("EXTRA", 400)
        self.name_len = max(8, min(200, env_int("NAME_LEN", 120)))
        self.fat_mb = max(33, env_int("FAT_MB", 128))
        self.delay_us = env_int("DELAY_US", 5000)
        self.pace_us = env_int("PACE_US", 300)
        self.keep = os.environ.get("KEEP", "") not in ("", "0")


# ---------------------------------------------------------------------------
# Trees


def file_bytes(rng, size):
    """Half the files random bytes, half text, so archives see both kinds."""
    if size == 0:
        return b""
    if rng.random() < 0.5:
        return rng.randbytes(size)
    words = [b"kestrovane", b"crash", b"resume", b"queue", b"folder", b"file", b"\n"]
    chunk = b" ".join(rng.choice(words) for _ in range(512))
    return (chunk * (size // len(chunk) + 1))[:size]


FILE_NAMES = ["file {}.txt", "data_{}.bin", "Noext{}", "arch.{}.tar.gz", "Ünïcödé ß{}.dat",
              "UPPER{}.TXT", "dash-{}-name.log"]
FOLDER_NAMES = ["alpha {}", "Béta{}", "dir.with.dots{}", "z{}", "Ordner {} mit Leerzeichen"]


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def make_base_tree(root, rng, cfg):
    """The selected folder: cfg.depth levels of cfg.dirs sub-folders with
    cfg.files files each, plus cfg.big_files large files in random folders."""
    folders = []

    def fill(folder, level):
        os.mkdir(folder)
        folders.append(folder)
        for i in range(cfg.files):
            name = FILE_NAMES[(i + level) % len(FILE_NAMES)].format(i)
            size = 0 if rng.random() < 0.08 else rng.randint(1, max(1, cfg.file_kb * 1024))
            write_file(os.path.join(folder, name), file_bytes(rng, size))
        if level < cfg.depth:
            for i in range(cfg.dirs):
                name = FOLDER_NAMES[(i + level) % len(FOLDER_NAMES)].format(i)
                fill(os.path.join(folder, name), level + 1)

    fill(root, 0)
    # Large files go below the selected folder, where every operation (also
    # COMPRESS, which skips the selected folder's own files) reaches them.
    below = folders[1:] or folders
    for i in range(cfg.big_files):
        write_file(os.path.join(rng.choice(below), f"big{i}.bin"),
                   rng.randbytes(cfg.big_mb * 1024 * 1024))
    return folders


def add_empty_folders(root, folders, rng):
    """Folders that CLEAN removes: empty ones, chains of empty ones, and a
    folder that holds only empty folders."""
    for i, folder in enumerate(rng.sample(folders, min(len(folders), 4))):
        os.makedirs(os.path.join(folder, f"empty {i}"))
        os.makedirs(os.path.join(folder, f"nest{i}", "deeper", "deepest"))
        os.makedirs(os.path.join(folder, f"holds-empty{i}", "e1"))
        os.makedirs(os.path.join(folder, f"holds-empty{i}", "e2", "e3"))


def add_single_path_folders(root, folders, rng):
    """Folders that SHRINK removes: a folder with one file, a chain of single
    sub-folders ending in files, and a wrapper around a full folder."""
    for i, folder in enumerate(rng.sample(folders, min(len(folders), 4))):
        solo = os.path.join(folder, f"solo{i}")
        os.makedirs(solo)
        write_file(os.path.join(solo, f"only{i}.txt"), file_bytes(rng, rng.randint(1, 4096)))
        chain = os.path.join(folder, f"chain{i}", "of", "single", "folders")
        os.makedirs(chain)
        for j in range(2):
            write_file(os.path.join(chain, f"leaf{j}.bin"), file_bytes(rng, rng.randint(1, 8192)))
        inner = os.path.join(folder, f"wrapper{i}", "inner")
        os.makedirs(inner)
        for j in range(3):
            write_file(os.path.join(inner, f"part{j}.dat"), file_bytes(rng, rng.randint(1, 8192)))


def add_small_files(folders, rng, count, name_length=0):
    """count small files (0 to 2 KiB) spread over the folders: the work of the
    operations that spend their time per file rather than per byte. With a
    name_length the names are that long (RENAME's and the name encryption's
    work grows with the length of the names)."""
    words = ["long", "name", "of", "a", "file", "that", "keeps", "going", "Ärger", "on"]
    for i in range(count):
        folder = folders[i % len(folders)]
        if name_length:
            stem = f"{i} "
            while len(stem) < name_length:
                stem += rng.choice(words) + " "
            name = stem[:name_length].rstrip() + ".txt"
        else:
            name = f"small {i}.txt"
        write_file(os.path.join(folder, name), file_bytes(rng, rng.randint(0, 2048)))


def add_links(folders, count):
    """count links, each beside the small file it names (add_small_files
    spreads them the same way): a link is copied as a link and checked by
    its text."""
    for i in range(count):
        os.symlink(f"small {i}.txt", os.path.join(folders[i % len(folders)], f"link {i}"))


def add_many_empty_folders(folders, rng, count):
    """count more empty folders for CLEAN, alone and in chains of up to four."""
    made = 0
    i = 0
    while made < count:
        depth = min(count - made, rng.randint(1, 4))
        os.makedirs(os.path.join(rng.choice(folders), f"void{i}", *[f"v{j}" for j in range(depth - 1)]))
        made += depth
        i += 1


def add_chains(folders, rng, count):
    """count chains of single sub-folders, each ending in one or two files,
    for SHRINK: every folder of a chain is removed and its content lifted."""
    for i in range(count):
        chain = os.path.join(rng.choice(folders), f"link{i}",
                             *[f"l{j}" for j in range(rng.randint(1, 4))])
        os.makedirs(chain)
        for j in range(rng.randint(1, 2)):
            write_file(os.path.join(chain, f"end{i}.{j}.txt"), file_bytes(rng, rng.randint(0, 1024)))


def ascii_names(root):
    """Gives every entry below root a plain ASCII name (Ü -> U, ß -> ss):
    fusefat refuses other names, although FAT32's long names could hold them.
    The names of the tree differ in more than case, so none collide."""
    for folder, dirs, files in os.walk(root, topdown=False):
        for name in dirs + files:
            plain = unicodedata.normalize("NFKD", name.replace("ß", "ss"))
            plain = plain.encode("ascii", "ignore").decode()
            if plain != name:
                os.rename(os.path.join(folder, name), os.path.join(folder, plain))


class Shape:
    """The tree recipe of one case: the base tree of TREE_* and BIG_* (the
    same for every case) plus what makes this operation work long enough for
    the kills to land inside its runs. EXTRA scales the additions; `per`
    gives this case's share of it (operations differ in their cost per item).

    kind: "files" small files, "links" small files and a link to every
    fifth, "names" files with NAME_LEN long names, "empty" empty folders,
    "chains" single-path chains, "big" BIG_FILES more large files (for the
    slowed-down copy), "" nothing more."""

    def __init__(self, kind="files", per=1.0):
        self.kind = kind
        self.per = per

    def count(self, cfg):
        return int(round(cfg.extra * self.per))

    def build(self, root, rng, cfg):
        folders = make_base_tree(root, rng, cfg)
        n = self.count(cfg)
        if self.kind in ("files", "links"):
            add_small_files(folders, rng, n)
            if self.kind == "links":
                add_links(folders, n // 5)
        elif self.kind == "names":
            add_small_files(folders, rng, n, cfg.name_len)
        elif self.kind == "empty":
            add_empty_folders(root, folders, rng)
            add_many_empty_folders(folders, rng, n)
        elif self.kind == "chains":
            add_single_path_folders(root, folders, rng)
            add_chains(folders, rng, n)
        elif self.kind == "big":
            below = folders[1:] or folders
            for i in range(cfg.big_files):
                write_file(os.path.join(rng.choice(below), f"more big{i}.bin"),
                           rng.randbytes(cfg.big_mb * 1024 * 1024))
        return folders

    def describe(self, root, cfg):
        """What the input tree holds, for the summary."""
        folders = files = size = longest = 0
        for folder, dirs, names in os.walk(root):
            folders += len(dirs)
            for name in names:
                files += 1
                size += os.path.getsize(os.path.join(folder, name))
                longest = max(longest, len(name))
        text = f"{folders} folders, {files} files, {size / 1e6:.1f} MB"
        n = self.count(cfg)
        extra = {"files": f"{n} small files", "links": f"{n} small files, {n // 5} links",
                 "names": f"{n} names of {cfg.name_len} chars",
                 "empty": f"{n} more empty folders", "chains": f"{n} more chains",
                 "big": f"{cfg.big_files} more large files"}.get(self.kind)
        return text + (f" ({extra})" if extra else "")


def ordered_copy(src, dst):
    """Copies a tree creating entries in name order, so that two copies of one
    tree list their folders in the same order on any file system (RENAME
    numbers files in the order in which a folder lists them)."""
    os.mkdir(dst)
    copy_stat(src, dst)
    for name in sorted(os.listdir(src)):
        s = os.path.join(src, name)
        d = os.path.join(dst, name)
        if os.path.islink(s):
            os.symlink(os.readlink(s), d)
        elif os.path.isdir(s):
            ordered_copy(s, d)
        else:
            shutil.copyfile(s, d)
            copy_stat(s, d)


def copy_stat(src, dst):
    """Times and mode as far as the file system keeps them (FAT keeps no
    Unix modes and refuses to be asked)."""
    try:
        shutil.copystat(src, dst)
    except OSError:
        pass


# ---------------------------------------------------------------------------
# Snapshots and comparison


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 20)
            if not block:
                break
            h.update(block)
    return h.hexdigest()


def read_head(path, n):
    with open(path, "rb") as f:
        return f.read(n)


def snapshot(root, file_key, skip=None):
    """rel path -> comparable description of every entry below root (but
    those below the folder `skip`, when given)."""
    entries = {}
    if not os.path.lexists(root):
        return entries
    for folder, dirs, files in os.walk(root):
        if skip and folder == skip:
            dirs[:] = []
            continue
        rel_folder = os.path.relpath(folder, root)
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.normpath(os.path.join(rel_folder, name))
            if os.path.islink(path):
                entries[rel] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                entries[rel] = ("folder",)
            elif os.path.isfile(path):
                entries[rel] = file_key(path)
            else:
                entries[rel] = ("special",)
    return entries


def plain_key(path):
    return ("file", os.path.getsize(path), sha256_file(path))


def trash_key(path):
    """A file of the Trash: an info file is described by where it says the
    entry came from (below the copy's src/, so that the reference and the
    crash copies compare) without its deletion date; other files by their
    contents."""
    if not path.endswith(".trashinfo"):
        return plain_key(path)
    with open(path, "rb") as f:
        lines = f.read().decode("utf-8", "replace").splitlines()
    origin = next((urllib.parse.unquote(line[5:]) for line in lines if line.startswith("Path=")),
                  "")
    cut = origin.find("/src/")
    return ("trashinfo", lines[:1], origin[cut:] if cut >= 0 else origin,
            any(line.startswith("DeletionDate=") for line in lines))


def encrypted_key(path):
    """An encrypted file: its size, the magic and identifier, and the zero
    low word of the counter block. The counter block and the check block are
    random per run; the contents are compared after decryption."""
    head = read_head(path, HEADER_SIZE)
    if len(head) == HEADER_SIZE and head[:16] == ENCRYPTED_MAGIC:
        return ("encrypted", os.path.getsize(path), head[:32].hex(), head[44:48].hex())
    # The authenticated format: magic, identifier and the key derivation and
    # cipher settings; the run's salt, the file nonce and the key check are
    # random per run.
    head = read_head(path, SEALED_HEADER_SIZE)
    if len(head) == SEALED_HEADER_SIZE and head[:16] == SEALED_MAGIC:
        return ("encrypted", os.path.getsize(path), head[:32].hex(), head[32:40].hex())
    return plain_key(path)


NAME_HEADER2_MAGIC = bytes.fromhex("2151483a8b1c37f68ee7bffe4e414d32")


def name_header_key(path):
    """A name-encryption header file: everything but its random check block
    (format 1), or its magic, identifier and key derivation (format 2, whose
    salt, folder value and key check are random)."""
    if os.path.basename(path) == NAME_HEADER:
        head = read_head(path, HEADER_SIZE + 9)
        if head.startswith(NAME_HEADER2_MAGIC):
            return ("header", len(head), head[:40].hex())
        return ("header", len(head), head[:48].hex())
    return plain_key(path)


def archive_key(path):
    if path.lower().endswith(".zip"):
        return ("archive",)  # compared entry by entry in compare_archives
    return plain_key(path)


def describe(key):
    kind = key[0]
    if kind == "file":
        return f"file of {key[1]} bytes, sha256 {key[2][:12]}"
    if kind == "encrypted":
        return f"encrypted file of {key[1]} bytes, header {key[2][:16]}.. counter end {key[3]}"
    if kind == "header":
        return f"header file of {key[1]} bytes"
    if kind == "link":
        return f"link to {key[1]}"
    return kind


def is_stray(rel):
    name = os.path.basename(rel)
    return name.startswith(TEMP_PREFIX) or name.startswith(".")


class Report:
    """The differences found in one case, grouped by kind."""

    def __init__(self, prefix=""):
        self.prefix = prefix
        self.groups = {}
        self.notes = []

    def add(self, kind, text):
        self.groups.setdefault(kind, []).append(self.prefix + text)

    def note(self, text):
        """Something worth knowing that is no fault."""
        self.notes.append(self.prefix + text)

    def merge(self, other):
        for kind, texts in other.groups.items():
            self.groups.setdefault(kind, []).extend(texts)
        self.notes.extend(other.notes)

    def failed(self):
        return bool(self.groups)

    def lines(self):
        out = [f"    note: {text}" for text in self.notes]
        for kind, texts in self.groups.items():
            out.append(f"    {kind} ({len(texts)}):")
            for text in texts[:MAX_LISTED]:
                out.append(f"      {text}")
            if len(texts) > MAX_LISTED:
                out.append(f"      ... and {len(texts) - MAX_LISTED} more")
        return out


def compare_trees(label, ref_root, crash_root, file_key, report, skips=(None, None)):
    ref = snapshot(ref_root, file_key, skips[0])
    crash = snapshot(crash_root, file_key, skips[1])
    for rel in sorted(ref.keys() - crash.keys()):
        report.add("missing after the kills", f"{label}/{rel} ({describe(ref[rel])})")
    for rel in sorted(crash.keys() - ref.keys()):
        kind = "stray temporary entry" if is_stray(rel) else "extra after the kills"
        report.add(kind, f"{label}/{rel} ({describe(crash[rel])})")
    for rel in sorted(ref.keys() & crash.keys()):
        if ref[rel] != crash[rel]:
            report.add("different", f"{label}/{rel}: reference {describe(ref[rel])}, "
                                    f"after the kills {describe(crash[rel])}")


def archive_groups(root):
    """folder/base name -> sorted part paths of every zip archive below root;
    the parts A.zip, A-(1).zip, A-(2).zip of a split archive form one group."""
    groups = {}
    for folder, _, files in os.walk(root):
        for name in files:
            if not name.lower().endswith(".zip"):
                continue
            base = name[:-4]
            if base.endswith(")") and "-(" in base:
                number = base[base.rindex("-(") + 2:-1]
                if number.isdigit():
                    base = base[:base.rindex("-(")]
            rel = os.path.relpath(os.path.join(folder, base), root)
            groups.setdefault(rel, []).append(os.path.join(folder, name))
    def part_number(path):
        base = os.path.basename(path)[:-4]
        if base.endswith(")") and "-(" in base and base[base.rindex("-(") + 2:-1].isdigit():
            return int(base[base.rindex("-(") + 2:-1])
        return 0
    return {k: sorted(v, key=part_number) for k, v in groups.items()}


def read_archive_group(parts, report, label):
    """entry name -> list of (is folder, size, sha256) over all parts."""
    entries = {}
    for part in parts:
        try:
            with zipfile.ZipFile(part) as z:
                for info in z.infolist():
                    name = info.filename.replace("\\", "/")
                    if name.endswith("/"):
                        entries.setdefault(name, []).append((True, 0, ""))
                        continue
                    data = z.read(info)
                    entries.setdefault(name, []).append(
                        (False, len(data), hashlib.sha256(data).hexdigest()))
        except (zipfile.BadZipFile, OSError, EOFError, zlib.error) as e:
            report.add("unreadable archive", f"{label}: {os.path.basename(part)}: {e}")
    return entries


def compare_archives(label, ref_root, crash_root, report):
    ref_groups = archive_groups(ref_root)
    crash_groups = archive_groups(crash_root)
    for group in sorted(ref_groups.keys() | crash_groups.keys()):
        ref_parts = ref_groups.get(group, [])
        crash_parts = crash_groups.get(group, [])
        ref_names = [os.path.basename(p) for p in ref_parts]
        crash_names = [os.path.basename(p) for p in crash_parts]
        if ref_names != crash_names:
            # A resumed archive may split at another file; other parts are no
            # fault as long as every entry is there once, but they are shown.
            report.note(f"{label}/{group}: parts {ref_names} in the reference, "
                        f"{crash_names} after the kills")
        ref_entries = read_archive_group(ref_parts, report, f"{label}/{group} (reference)")
        crash_entries = read_archive_group(crash_parts, report, f"{label}/{group}")
        for name, copies in sorted(crash_entries.items()):
            if len(copies) > 1:
                report.add("archive entry more than once",
                           f"{label}/{group}: {name} appears {len(copies)} times")
        for name in sorted(ref_entries.keys() - crash_entries.keys()):
            report.add("archive entry missing", f"{label}/{group}: {name}")
        for name in sorted(crash_entries.keys() - ref_entries.keys()):
            report.add("archive entry extra", f"{label}/{group}: {name}")
        for name in sorted(ref_entries.keys() & crash_entries.keys()):
            if ref_entries[name][0] != crash_entries[name][0]:
                r, c = ref_entries[name][0], crash_entries[name][0]
                report.add("archive entry different",
                           f"{label}/{group}: {name}: reference {r[1]} bytes {r[2][:12]}, "
                           f"after the kills {c[1]} bytes {c[2][:12]}")


# ---------------------------------------------------------------------------
# Running the command line


class Cli:
    def __init__(self, path, password_file):
        self.path = path
        self.password_file = password_file
        self.env = dict(os.environ)
        self.env.pop("KESTROVANE_PASSWORD", None)
        for name in ("LD_PRELOAD", "KV_FAULT", "KV_FAULT_LOG"):
            self.env.pop(name, None)
        self.job_env = self.env  # the environment of the job's runs

    def set_fault(self, shim, rules):
        """Runs the job's runs under the fault library with these KV_FAULT
        rules (None: without it). A sanitized binary wants its runtime first
        in the library list; the check is turned off for the preload."""
        self.job_env = dict(self.env)
        if rules:
            self.job_env["LD_PRELOAD"] = shim
            self.job_env["KV_FAULT"] = rules
            asan = self.env.get("ASAN_OPTIONS", "")
            self.job_env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"

    def command(self, data_dir, args):
        return [self.path, "--data-dir", data_dir] + args

    def run(self, data_dir, args, timeout, log=None, job=False):
        """Runs one command to its end; job=True gives it the job's environment."""
        out = open(log, "ab") if log else subprocess.PIPE
        try:
            p = subprocess.run(self.command(data_dir, args), stdin=subprocess.DEVNULL,
                               stdout=out, stderr=subprocess.STDOUT,
                               env=self.job_env if job else self.env, timeout=timeout)
        finally:
            if log:
                out.close()
        text = p.stdout.decode("utf-8", "replace") if p.stdout is not None else ""
        return p.returncode, text

    def start(self, data_dir, args, log):
        out = open(log, "ab")
        try:
            started = time.monotonic()
            p = subprocess.Popen(self.command(data_dir, args), stdin=subprocess.DEVNULL,
                                 stdout=out, stderr=subprocess.STDOUT, env=self.job_env)
            p.started = started
            return p
        finally:
            out.close()

    def waiting(self, data_dir, job):
        """Whether the job stopped with conflicts waiting for a decision."""
        info = self.show(data_dir, job)
        return bool(info and info.get("state") == "PAUSED" and
                    info.get("status", {}).get("decisions_waiting", 0) > 0)

    def show(self, data_dir, job):
        code, text = self.run(data_dir, ["show", job, "--json"], timeout=120)
        if code != 0:
            return None
        try:
            return json.loads(text)
        except json.JSONDecodeError:
            return None

    def add_and_run(self, data_dir, args, timeout, job=False):
        """Runs a job to its end in data_dir; (job id, exit status, output, seconds)."""
        started = time.monotonic()
        code, text = self.run(data_dir, ["add"] + args + ["--run"], timeout, job=job)
        elapsed = time.monotonic() - started
        lines = text.splitlines()
        return (lines[0].strip() if lines else ""), code, text, elapsed


def job_problems(job, code=0):
    """Why a job that should have finished cleanly did not; empty when it did."""
    if job is None:
        return ["`show --json` gave no job"]
    problems = []
    status = job.get("status", {})
    if job.get("state") != "FINISHED":
        problems.append(f"state {job.get('state')}")
    if status.get("error_files", 0) != 0:
        problems.append(f"error_files {status.get('error_files')}")
    if status.get("last_error"):
        problems.append(f"last_error \"{status.get('last_error')}\"")
    if code != 0:
        problems.append(f"exit status {code}")
    return problems


COUNTERS = ["files", "folders", "deleted_files", "deleted_folders", "total", "processed",
            "file_seq"]


# ---------------------------------------------------------------------------
# Cases


class Case:
    """One operation case: `args` gives the job's `add` arguments for one
    copy; `prepare` turns the input into the tree the job starts from (by a
    job run once); `file_key` describes a file for the comparison of the end
    states; `extra_check` compares what a plain comparison cannot; `cross_fs`
    puts the source on /dev/shm; `fat` puts the target folder on a FAT32
    image; `fault` gives the KV_FAULT rules of the fault library under which
    the job's runs go (the reference run too), from the runner's config;
    `shape` is the tree recipe; `answer` answers the conflicts the job sets
    aside (the job stops PAUSED with them, and goes on once answered)."""

    def __init__(self, name, title, args, prepare=None, file_key=plain_key, extra_check=None,
                 cross_fs=False, fat=False, fault=None, shape=None, verify=False, trash=False,
                 answer=None, undo=False, sealed_names=False):
        self.name = name
        self.title = title
        self.args = args
        self.prepare = prepare
        self.file_key = file_key
        self.extra_check = extra_check
        self.cross_fs = cross_fs
        self.fat = fat
        self.fault = fault
        self.shape = shape or Shape()
        # Verification after copy: every file the job counts must be counted
        # as verified too, however the kills fell (checked after the kills).
        self.verify = verify
        # The job moves into the Trash; each copy has its own (XDG_DATA_HOME
        # in the copy's disk folder, so the tree comparison covers it).
        self.trash = trash
        # The answer `resolve --all` gives to conflicts the job set aside.
        self.answer = answer
        # The job killed is the undo of the job `args` adds: that job runs
        # uninterrupted first, then `undo` adds the job that puts it back.
        self.undo = undo
        # The job seals names with a random value per folder: the tree is
        # compared by its decrypted names (extra_check), not as it stands.
        self.sealed_names = sealed_names


class Layout:
    """The folders of one copy: `disk` holds src/ and dst/, for the
    cross-file-system move `shm` holds src/ on /dev/shm, and for the cases
    onto FAT32 `fat` holds dst/ on the mounted image."""

    def __init__(self, disk, shm=None, fat=None):
        self.disk = disk
        self.shm = shm
        self.fat = fat
        self.src = os.path.join(shm if shm else disk, "src")
        self.dst = os.path.join(fat if fat else disk, "dst")
        self.tree = os.path.join(self.src, "tree")
        self.loose = os.path.join(self.src, "loose file.bin")

    def roots(self):
        roots = [("disk", self.disk)]
        if self.shm:
            roots.append(("shm", self.shm))
        if self.fat:
            roots.append(("fat", self.fat))
        return roots

    def top_folders(self):
        return [os.path.join(self.tree, n) for n in sorted(os.listdir(self.tree))
                if os.path.isdir(os.path.join(self.tree, n))]


class Runner:
    def __init__(self, cli, cfg, work):
        self.cli = cli
        self.cfg = cfg
        self.work = work
        self.password_file = cli.password_file
        self.shm_work = None  # the /dev/shm side of the cross-file-system move
        self.fat_mount = None  # the mounted FAT32 image of the case onto FAT
        self.shim = None  # the fault library
        self.startup = 0.0  # seconds the program takes to start and end

    # -- preparations that run a job on the input once --------------------

    def setup_job(self, case_dir, args):
        data = os.path.join(case_dir, "setup-data")
        job, code, text, _ = self.cli.add_and_run(data, args, timeout=3600)
        problems = job_problems(self.cli.show(data, job) if job else None, code)
        if problems:
            raise SetupError(f"setting up with `add {' '.join(args[:1])}` failed: "
                             f"{', '.join(problems)}; output: {text.strip()[-300:]}")

    def prepare_encrypted(self, case_dir, layout):
        self.setup_job(case_dir, ["encrypt", layout.tree, "--identifier", IDENTIFIER,
                                  "--password-file", self.password_file])

    def prepare_encrypted_names(self, case_dir, layout):
        self.setup_job(case_dir, ["encrypt-name", layout.tree, "--identifier", IDENTIFIER,
                                  "--password-file", self.password_file])

    def prepare_conflicts(self, case_dir, layout):
        """Every third file of the tree already exists in the target, edited
        there (other contents, a newer time): a conflict for the copy."""
        files = []
        for folder, dirs, names in os.walk(layout.tree):
            dirs.sort()
            files += [os.path.join(folder, n) for n in sorted(names)]
        for n, path in enumerate(files):
            if n % 3 != 0 or os.path.islink(path):
                continue
            target = os.path.join(layout.dst, "tree", os.path.relpath(path, layout.tree))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            write_file(target, b"edited in the target " + str(n).encode())
            when = os.lstat(path).st_mtime + 3600
            os.utime(target, (when, when))

    def answer_and_run(self, data, job, answer, log=None, timeout=3600):
        """Answers the waiting conflicts and runs the job; the exit status."""
        code, text = self.cli.run(data, ["resolve", job, "--all", answer], timeout=120, log=log)
        if code != 0:
            return code
        code, _ = self.cli.run(data, ["run"], timeout=timeout, log=log, job=True)
        return code

    def prepare_archives(self, case_dir, layout):
        self.setup_job(case_dir, ["compress", layout.tree, "--size", str(self.cfg.archive_mb)])
        for folder in layout.top_folders():
            shutil.rmtree(folder)

    # -- the extra checks --------------------------------------------------

    def check_decrypted(self, case_dir, tag, ref, crash, report):
        """Decrypts a copy of the end state and compares the plain tree with
        the decrypted reference (decrypted once per case, and compared with
        the input then)."""
        plain_ref = os.path.join(case_dir, "plain-ref")
        plain_crash = os.path.join(case_dir, f"plain-{tag}")
        first = not os.path.exists(plain_ref)
        todo = [("after the kills", crash, plain_crash)]
        if first:
            todo.insert(0, ("reference", ref, plain_ref))
        for label, layout, copy_root in todo:
            ordered_copy(layout.tree, copy_root)
            data = copy_root + "-data"
            job, code, text, _ = self.cli.add_and_run(
                data, ["decrypt", copy_root, "--identifier", IDENTIFIER,
                       "--password-file", self.password_file], timeout=3600)
            problems = job_problems(self.cli.show(data, job) if job else None, code)
            if problems:
                report.add("decrypting the end state failed", f"{label}: {', '.join(problems)}")
        compare_trees("decrypted tree", plain_ref, plain_crash, plain_key, report)
        if first:
            compare_trees("decrypted reference vs input",
                          os.path.join(case_dir, "input", "src", "tree"), plain_ref, plain_key,
                          report)
        shutil.rmtree(plain_crash, ignore_errors=True)
        shutil.rmtree(plain_crash + "-data", ignore_errors=True)

    def check_name_header(self, case_dir, tag, ref, crash, report):
        """`ls` shows the plain names only when the folder's header file takes
        the password: the header written after the kills must verify."""
        code, text = self.cli.run(os.path.join(case_dir, "ls-data"),
                                  ["ls", crash.tree, "--password-file", self.password_file],
                                  timeout=120)
        if code != 0:
            report.add("name header", f"`ls` of the encrypted tree failed ({code}): {text.strip()}")
            return
        for line in text.splitlines():
            name = line.split("\t")[0]
            if name.startswith("[X]") and name != NAME_HEADER and "\t" not in line:
                report.add("name header", f"no plain name for {name}: the header does not "
                                          "verify the password")

    def check_sealed_names(self, case_dir, tag, ref, crash, report):
        """Names sealed with a random value per folder differ from run to run:
        the end states are compared by their plain names, each decrypted on
        a copy (a name sealed under a folder value that a resumed run wrote
        over would fail there), and `ls` must show every name plain."""
        plain_ref = os.path.join(case_dir, "plain-names-ref")
        plain_crash = os.path.join(case_dir, f"plain-names-{tag}")
        todo = [("after the kills", crash, plain_crash)]
        if not os.path.exists(plain_ref):
            todo.insert(0, ("reference", ref, plain_ref))
        for label, layout, copy_root in todo:
            ordered_copy(layout.tree, copy_root)
            data = copy_root + "-data"
            job, code, text, _ = self.cli.add_and_run(
                data, ["decrypt-name", copy_root, "--password-file", self.password_file],
                timeout=3600)
            problems = job_problems(self.cli.show(data, job) if job else None, code)
            if problems:
                report.add("decrypting the names failed", f"{label}: {', '.join(problems)}")
        compare_trees("decrypted names", plain_ref, plain_crash, name_header_key, report)
        shutil.rmtree(plain_crash, ignore_errors=True)
        shutil.rmtree(plain_crash + "-data", ignore_errors=True)
        self.check_name_header(case_dir, tag, ref, crash, report)

    def check_archives(self, case_dir, tag, ref, crash, report):
        compare_archives("src", ref.src, crash.src, report)

    # -- one case ----------------------------------------------------------

    def layout(self, case_dir, case, role):
        disk = os.path.join(case_dir, role)
        shm = os.path.join(self.shm_work, case.name, role) if case.cross_fs else None
        fat = os.path.join(self.fat_mount, role) if case.fat else None
        return Layout(disk, shm, fat)

    def make_input(self, case, case_dir, rng):
        """The input: the tree in src/, a loose file beside it, an empty dst/."""
        layout = self.layout(case_dir, case, "input")
        for _, root in layout.roots():
            os.makedirs(root)
        os.makedirs(layout.src, exist_ok=True)
        os.makedirs(layout.dst)
        case.shape.build(layout.tree, rng, self.cfg)
        write_file(layout.loose, file_bytes(rng, rng.randint(1, 65536)))
        if case.fat:
            ascii_names(layout.src)
        if case.prepare:
            case.prepare(self, case_dir, layout)
        return layout

    def copy_input(self, input_layout, case_dir, case, role):
        layout = self.layout(case_dir, case, role)
        for (_, root), (_, in_root) in zip(layout.roots(), input_layout.roots()):
            ordered_copy(in_root, root)
        return layout

    def run_case(self, case):
        """Runs one case; returns its Outcome. Raises Skip when the case
        cannot run here."""
        case_dir = os.path.join(self.work, case.name)
        os.makedirs(case_dir)
        if case.fault and not self.shim:
            raise Skip("no fault library given (the second argument)")
        if case.fat:
            self.fat_mount = mount_fat(case_dir, self.cfg.fat_mb)
        try:
            return self.run_case_in(case, case_dir)
        finally:
            self.cli.set_fault(None, None)
            if case.fat:
                unmount_fat(self.fat_mount)
                self.fat_mount = None

    def pace_rules(self):
        """With the fault library, the cases without rules of their own have
        every call on a path in the tree held up PACE_US: the job's duration
        then follows its count of items more than the load of the disk and
        of the machine, so that the kill moments taken from the reference
        run fit the runs after it."""
        if not self.shim or not self.cfg.pace_us:
            return None
        return ";".join(f"{call}:/src/:delay{self.cfg.pace_us}"
                        for call in ("open", "rename", "unlink", "mkdir"))

    def run_case_in(self, case, case_dir):
        # Each case draws from its own generator, so a subset of the cases
        # given the same SEED repeats the same trees and kill moments.
        rng = random.Random(f"{self.cfg.seed}:{case.name}")
        input_layout = self.make_input(case, case_dir, rng)
        out = Outcome(case.shape.describe(input_layout.tree, self.cfg))
        report = out.report
        self.cli.set_fault(self.shim, case.fault(self.cfg) if case.fault else self.pace_rules())

        # The reference run, uninterrupted.
        ref = self.copy_input(input_layout, case_dir, case, "ref")
        ref_data = os.path.join(case_dir, "ref-data")
        self.use_trash_of(case, ref)
        ref_done = None
        if case.undo:
            ref_done, code, text, _ = self.cli.add_and_run(ref_data, case.args(ref, self),
                                                           timeout=3600)
            started = time.monotonic()
            code, text = self.cli.run(ref_data, ["undo", ref_done, "--run"], timeout=3600,
                                      job=True)
            out.seconds = time.monotonic() - started
            ref_job = text.splitlines()[0].strip() if text.strip() else ""
        else:
            ref_job, code, text, out.seconds = self.cli.add_and_run(
                ref_data, case.args(ref, self), timeout=3600, job=True)
        if case.answer and code == 0 and ref_job and self.cli.waiting(ref_data, ref_job):
            # The run that applies the answers belongs to the job's duration.
            started = time.monotonic()
            code = self.answer_and_run(ref_data, ref_job, case.answer)
            out.seconds += time.monotonic() - started
        ref_info = self.cli.show(ref_data, ref_job) if ref_job else None
        problems = job_problems(ref_info, code)
        if problems:
            report.add("reference run", f"{', '.join(problems)}; output: {text.strip()[-300:]}")
            return out

        # The kill moments cover the reference duration: one in each of KILLS
        # equal slices.
        moments = Moments([out.seconds * (s + rng.random()) / max(1, self.cfg.kills)
                           for s in range(self.cfg.kills)], out.seconds, rng)

        # Every round runs the job on a fresh copy until the moments that fit
        # into what is left of its work are used, then lets it end; the
        # moments left go to the next round. A failed round ends the case.
        while True:
            out.rounds += 1
            tag = f"crash{out.rounds}"
            crash = self.copy_input(input_layout, case_dir, case, tag)
            round_report = Report(f"round {out.rounds}: " if out.rounds > 1 else "")
            self.crash_round(case, case_dir, tag, crash, ref, ref_job, ref_info, out.seconds,
                             moments, out, round_report, ref_done)
            report.merge(round_report)
            if round_report.failed() or not moments.left:
                break
            for _, root in crash.roots():
                shutil.rmtree(root, ignore_errors=True)
        out.missed = moments.missed
        return out

    def use_trash_of(self, case, layout):
        """The job's runs on this copy trash into the copy's own Trash."""
        if case.trash:
            self.cli.job_env = dict(self.cli.job_env)
            self.cli.job_env["XDG_DATA_HOME"] = os.path.join(layout.disk, "xdg")

    def crash_round(self, case, case_dir, tag, crash, ref, ref_job, ref_info, seconds, moments,
                    out, report, ref_done=None):
        """Adds the job on one copy, kills and resumes it until it ends, and
        compares the end state with the reference; counts into out. For an
        undo case the job undone runs to its end first (ref_done is its id in
        the reference run)."""
        data = os.path.join(case_dir, tag + "-data")
        self.use_trash_of(case, crash)
        done = None
        if case.undo:
            done, code, text, _ = self.cli.add_and_run(data, case.args(crash, self), timeout=3600)
            problems = job_problems(self.cli.show(data, done) if done else None, code)
            if problems:
                report.add("the job to undo", ", ".join(problems))
                return
            code, text = self.cli.run(data, ["undo", done], timeout=120, job=True)
        else:
            code, text = self.cli.run(data, ["add"] + case.args(crash, self), timeout=120,
                                      job=True)
        job = text.splitlines()[0].strip() if code == 0 and text.strip() else ""
        if not job:
            report.add("adding the job", f"exit status {code}: {text.strip()}")
            return
        last_code = self.kill_and_resume(data, job, seconds, moments, out,
                                         os.path.join(case_dir, tag + "-runs.log"), report,
                                         case.answer)
        info = self.cli.show(data, job)
        problems = job_problems(info, last_code)
        if problems:
            report.add("job after the kills", ", ".join(problems))
        if info and ref_info:
            changed = [f"{c} {ref_info['status'].get(c, 0)} -> {info['status'].get(c, 0)}"
                       for c in COUNTERS
                       if ref_info["status"].get(c, 0) != info["status"].get(c, 0)]
            if changed:
                report.note("counters (reference -> after the kills): " + ", ".join(changed))
        # Verification after copy: no kill lets a copied file pass unchecked.
        if case.verify and info:
            files = info["status"].get("files", 0)
            verified = info["status"].get("verified", 0)
            if verified != files:
                report.add("verification", f"{verified} of {files} files verified")

        for (label, ref_root), (_, crash_root) in zip(ref.roots(), crash.roots()):
            # Sealed names are compared by their plain names, in the extra
            # check; everything beside the tree as it stands.
            skips = (ref.tree, crash.tree) if case.sealed_names else (None, None)
            compare_trees(label, ref_root, crash_root, case.file_key, report, skips)
        # The data folder holds what the reference run's holds (its job id
        # read as this job's), nothing else.
        ref_data = os.path.join(case_dir, "ref-data")
        expected = {n.replace(ref_job, job) for n in os.listdir(ref_data)}
        if ref_done and done:
            expected = {n.replace(ref_done, done) for n in expected}
        for name in sorted(set(os.listdir(data)) - expected):
            report.add("stray file in the data folder", name)
        if case.extra_check:
            case.extra_check(self, case_dir, tag, ref, crash, report)

    def kill_and_resume(self, data, job, seconds, moments, out, log, report, answer=None):
        """Starts `run` and kills it with SIGKILL at the next moment that fits
        into the work left (a kill lands when the run is still going at its
        moment), until none fits or a run ends on its own; then lets a last
        run finish (and starts the job by its id should it have been left
        PAUSED, which `run` does not start). Counts into out; returns the
        exit status of the last run. With answer, a run that stops with
        conflicts waiting has them answered (`resolve --all answer`) and the
        kills go on in the runs that apply them."""
        last_code = None
        limit = max(600, 50 * seconds)
        # What is left of the job's work: each kill takes off the time its
        # run worked after the start-up of the process.
        left = moments.duration
        first = True
        while True:
            taken = moments.take(left, first)
            if taken is None:
                break
            whole = first
            first = False
            moment = taken[0]
            out.runs += 1
            with open(log, "ab") as f:
                f.write(f"--- run {out.runs}, kill after {moment:.3f} s\n".encode())
            p = self.cli.start(data, ["run"], log)
            try:
                # Sleeping to the moment hits it within a millisecond; a wait
                # with a timeout polls in steps of up to 50 ms.
                time.sleep(max(0.0, moment - (time.monotonic() - p.started)))
                if p.poll() is None:
                    p.send_signal(signal.SIGKILL)
                code = p.wait()
                ran = time.monotonic() - p.started
            finally:
                if p.poll() is None:  # the test itself was interrupted
                    p.send_signal(signal.SIGKILL)
                    p.wait()
            if code == -signal.SIGKILL:
                out.kills += 1
                if moment < self.startup:
                    out.early += 1
                left -= max(0.0, moment - self.startup)
                continue
            last_code = code
            if answer and code == 0 and self.cli.waiting(data, job):
                # The conflicts wait: answered, the next runs apply them.
                resolved, text = self.cli.run(data, ["resolve", job, "--all", answer],
                                              timeout=120, log=log)
                if resolved != 0:
                    report.add("resolve", f"exit status {resolved}")
                    break
                # The moment falls into the runs that apply the answers:
                # what this run did is taken off it and off the work left.
                worked = max(0.0, ran - self.startup)
                left -= worked
                taken[0] = max(0.0, taken[0] - worked)
                moments.left.append(taken)
                moments.left.sort()
                continue
            # The run ended before its moment: the job is done, the moment
            # goes to the next round.
            moments.ended_first(taken, ran if whole else None)
            if last_code != 0:
                report.add("a run between the kills failed",
                           f"run {out.runs} after {out.kills} kills: " +
                           ", ".join(job_problems(self.cli.show(data, job), last_code)))
            break
        if taken is None:
            out.runs += 1
            with open(log, "ab") as f:
                f.write(f"--- run {out.runs}, to the end\n".encode())
            try:
                last_code, _ = self.cli.run(data, ["run"], timeout=limit, log=log, job=True)
            except subprocess.TimeoutExpired:
                report.add("last run", f"did not end within {limit:.0f} s")
                return -1
        if answer and last_code == 0 and self.cli.waiting(data, job):
            out.runs += 1
            last_code = self.answer_and_run(data, job, answer, log=log, timeout=limit)
        # `run` starts SCHEDULED jobs only; one left PAUSED is started by id.
        info = self.cli.show(data, job)
        if info and info.get("state") == "PAUSED":
            out.runs += 1
            last_code, _ = self.cli.run(data, ["start", job], timeout=limit, log=log, job=True)
        return last_code


class Moments:
    """The kill moments of a case and the order in which they are used. The
    first run of a round on a fresh copy takes the largest moment left, so
    that every part of the work is hit from a clean start once; the runs
    after a kill take a random one of those that fit into the work left
    (with a margin, as resumed runs do their work at another pace). A moment
    whose run ended before it is tried once more in a later round, then
    counted as missed. When a whole run on a fresh copy ends before its
    moment, the job takes less time than the reference run took (a cold
    cache, another load): every moment shrinks in proportion, so that they
    stay spread over the job's duration."""

    def __init__(self, moments, duration, rng):
        self.left = sorted([m, False] for m in moments)  # [moment, tried once]
        self.duration = duration
        self.rng = rng
        self.missed = 0

    def take(self, work_left, first):
        """The next moment as [seconds, tried once], None when none fits."""
        if not self.left:
            return None
        if first:
            return self.left.pop()
        fitting = [i for i, (m, _) in enumerate(self.left) if m < 0.8 * work_left]
        if not fitting:
            return None
        return self.left.pop(self.rng.choice(fitting))

    def ended_first(self, moment, whole_run=None):
        """The run given moment ended on its own; whole_run: its seconds
        when it ran the job from the start."""
        if whole_run is not None and whole_run < moment[0] and whole_run < self.duration:
            factor = whole_run / self.duration
            self.duration = whole_run
            for m in self.left:
                m[0] *= factor
            moment[0] *= factor
        if moment[1]:
            self.missed += 1
        else:
            moment[1] = True
            self.left.append(moment)
            self.left.sort()


class Outcome:
    """What one case came to: the differences, the kills that landed inside
    a run (of them `early` within the start-up time of the process), the
    moments missed because every run tried ended before them, the runs and
    rounds, the reference run's seconds and the tree shape."""

    def __init__(self, shape):
        self.report = Report()
        self.shape = shape
        self.kills = self.early = self.missed = self.runs = self.rounds = 0
        self.seconds = 0.0


class Skip(Exception):
    pass


class SetupError(Exception):
    pass


def find_tool(name):
    """A program on PATH or in the sbin folders (mkfs.vfat lives there)."""
    return shutil.which(name) or shutil.which(name, path="/usr/sbin:/sbin")


def mount_fat(case_dir, size_mb):
    """Makes a FAT32 image in case_dir and mounts it with fusefat (the
    kernel's vfat is not needed); returns the mount point. Raises Skip with
    the reason when that cannot be done here."""
    fusefat, mkfs = find_tool("fusefat"), find_tool("mkfs.vfat")
    if not fusefat:
        raise Skip("fusefat is not installed (Debian package fusefat)")
    if not mkfs:
        raise Skip("mkfs.vfat is not installed (Debian package dosfstools)")
    if not os.path.exists("/dev/fuse"):
        raise Skip("there is no /dev/fuse")
    if not (find_tool("fusermount") or find_tool("fusermount3") or find_tool("umount")):
        raise Skip("neither fusermount nor umount is installed")
    image = os.path.join(case_dir, "fat32.img")
    mount = os.path.join(case_dir, "fat")
    os.makedirs(mount)
    with open(image, "wb") as f:
        f.truncate(size_mb * 1024 * 1024)
    steps = [[mkfs, "-F", "32", image], [fusefat, "-o", "rw+", image, mount]]
    for step in steps:
        p = subprocess.run(step, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=60)
        if p.returncode != 0:
            raise Skip(f"`{' '.join(os.path.basename(a) for a in step)}` failed "
                       f"({p.returncode}): {p.stdout.decode('utf-8', 'replace').strip()[-200:]}")
    for _ in range(100):
        if os.path.ismount(mount):
            return mount
        time.sleep(0.05)
    raise Skip("the FAT32 image did not show up as mounted")


def unmount_fat(mount):
    for tool in (["fusermount", "-u"], ["fusermount3", "-u"], ["umount"]):
        path = find_tool(tool[0])
        if path and subprocess.run([path] + tool[1:] + [mount], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL).returncode == 0:
            return
    print(f"crash_test: could not unmount {mount}", file=sys.stderr)


def build_cases():
    """The operation cases. Each case's `args` gives the arguments of `add`
    for one copy (its Layout) and the runner (for the password file)."""

    def copy_move(op):
        return lambda copy, runner: [op, copy.tree, copy.loose, "--target", copy.dst]

    def rename(mode, folders, template="N_<###>", extra=()):
        def args(copy, runner):
            return (["rename"] + copy.top_folders() +
                    ["--name-template", template, "--numbering", mode] +
                    (["--rename-folders"] if folders else []) + list(extra))
        return args

    def with_password(op):
        return lambda copy, runner: [op, copy.tree, "--identifier", IDENTIFIER,
                                     "--password-file", runner.password_file]

    def slowed_copy(cfg):
        # Every write and in-kernel copy into the target is held up, so that
        # the kills land inside the copies of the large files.
        return (f"write:/dst/:delay{cfg.delay_us};"
                f"copy_file_range_out:/dst/:delay{cfg.delay_us}")

    def slowed_check(cfg):
        # Reading the copies back is held up, so that kills land between a
        # file's copy and its check as well as inside both.
        return f"read:/dst/:delay{cfg.delay_us}"

    def fat_rules(cfg):
        # fusefat breaks on truncating a file of more than one cluster (the
        # next write fails with EPERM, the one after hangs the mount); a
        # resumed copy reopens its half-written target with O_TRUNC, which
        # the fault library turns into removing and making it anew.
        return "open:/fat/:recreate"

    # The shares of EXTRA follow the cost of one item of each operation, so
    # that the reference runs take about as long.
    return [
        Case("copy", "COPY", copy_move("copy"), shape=Shape("files", 2.0)),
        Case("move", "MOVE (same file system)", copy_move("move"), shape=Shape("files", 3.0)),
        Case("move-xfs", "MOVE (/dev/shm to disk)", copy_move("move"), cross_fs=True,
             shape=Shape("files", 2.0)),
        Case("move-slow", "MOVE (/dev/shm to disk, slowed writes)", copy_move("move"),
             cross_fs=True, fault=slowed_copy, shape=Shape("big")),
        Case("copy-fat", "COPY (onto FAT32)", copy_move("copy"), fat=True, fault=fat_rules,
             shape=Shape("files", 0.3)),
        Case("move-fat", "MOVE (onto FAT32)", copy_move("move"), fat=True, fault=fat_rules,
             shape=Shape("files", 0.3)),
        Case("delete", "DELETE", lambda copy, runner: ["delete", copy.tree, copy.loose],
             shape=Shape("files", 8.0)),
        # Files one by one (the filter takes files, no folder), many of the
        # same name, so the Trash numbers them: a kill between an info file
        # and its move must leave the same names as the reference.
        Case("delete-trash", "DELETE into the Trash",
             lambda copy, runner: ["delete", copy.tree, copy.loose, "--trash", "--filter",
                                   "*.txt;*.bin;*.dat;*.log;*.gz;*.TXT;Noext*"],
             file_key=trash_key, trash=True, shape=Shape("files", 3.0)),
        Case("ask", "COPY (conflicts asked, then kept both)",
             lambda copy, runner: ["copy", copy.tree, copy.loose, "--target", copy.dst,
                                   "--on-conflict", "ask"],
             prepare=Runner.prepare_conflicts, shape=Shape("files", 2.0), answer="keep-both"),
        Case("rename-in-folders", "RENAME (numbering in folders)", rename("folders", False),
             shape=Shape("names", 4.0)),
        Case("rename-top-folders", "RENAME (numbering in top folders)", rename("top", False),
             shape=Shape("names", 4.0)),
        Case("rename-global", "RENAME (numbering globally, folders too)", rename("global", True),
             shape=Shape("names", 4.0)),
        # Names made from each file's own time, numbered by that time: a
        # resumed run must find the files its killed run renamed already.
        Case("rename-dates", "RENAME (by date modified, named after it)",
             rename("global", False, "<$modified:%Y%m%d-%H%M%S>_<###>", ["--order", "modified"]),
             shape=Shape("names", 4.0)),
        Case("clean", "CLEAN", lambda copy, runner: ["clean", copy.tree],
             shape=Shape("empty", 0.75)),
        Case("shrink", "SHRINK", lambda copy, runner: ["shrink", copy.tree],
             shape=Shape("chains", 0.25)),
        # Undo: the job killed puts back what a finished job changed.
        Case("undo-rename", "UNDO of a RENAME (numbering globally, folders too)",
             rename("global", True), shape=Shape("names", 4.0), undo=True),
        Case("undo-move", "UNDO of a MOVE (/dev/shm to disk)", copy_move("move"),
             cross_fs=True, shape=Shape("files", 1.0), undo=True),
        Case("undo-shrink", "UNDO of a SHRINK", lambda copy, runner: ["shrink", copy.tree],
             shape=Shape("chains", 0.25), undo=True),
        Case("encrypt", "ENCRYPT", with_password("encrypt"),
             file_key=encrypted_key, extra_check=Runner.check_decrypted,
             shape=Shape("files", 0.5)),
        Case("decrypt", "DECRYPT", with_password("decrypt"), prepare=Runner.prepare_encrypted,
             shape=Shape("files", 0.5)),
        # The older, compatible format, still written on request.
        Case("encrypt-v1", "ENCRYPT (older format)",
             lambda copy, runner: with_password("encrypt")(copy, runner) + ["--format", "1"],
             file_key=encrypted_key, extra_check=Runner.check_decrypted,
             shape=Shape("files", 0.5)),
        Case("encrypt-name", "ENCRYPTNAME", with_password("encrypt-name"),
             file_key=name_header_key, extra_check=Runner.check_sealed_names,
             shape=Shape("files", 4.0), sealed_names=True),
        Case("decrypt-name", "DECRYPTNAME", with_password("decrypt-name"),
             prepare=Runner.prepare_encrypted_names, file_key=name_header_key,
             shape=Shape("files", 4.0)),
        Case("compress", "COMPRESS",
             lambda copy, runner: ["compress", copy.tree, "--size", str(runner.cfg.archive_mb)],
             file_key=archive_key, extra_check=Runner.check_archives, shape=Shape("files", 1.5)),
        Case("decompress", "DECOMPRESS", lambda copy, runner: ["decompress", copy.tree],
             prepare=Runner.prepare_archives, shape=Shape("files", 1.5)),
        # Verification after copy, with slowed read-backs of the copies.
        Case("copy-verify", "COPY (verified)",
             lambda copy, runner: copy_move("copy")(copy, runner) + ["--verify"],
             fault=slowed_check, shape=Shape("links", 1.0), verify=True),
        Case("move-verify", "MOVE (/dev/shm to disk, verified)",
             lambda copy, runner: copy_move("move")(copy, runner) + ["--verify"],
             cross_fs=True, fault=slowed_check, shape=Shape("links", 1.0), verify=True),
    ]


def startup_seconds(cli, work):
    """The time kestrovane-cli takes to start and end with nothing to do:
    a kill before it lands in the start-up rather than in the job's work."""
    times = []
    for i in range(3):
        started = time.monotonic()
        cli.run(os.path.join(work, f"startup-data{i}"), ["run"], timeout=120)
        times.append(time.monotonic() - started)
    return sorted(times)[1]


def print_summary(rows, kills):
    """The table of every case: its tree, the kills that landed, the runs."""
    head = ("case", "tree shape", f"kills landed (of {kills})", "runs", "rounds", "ref s",
            "verdict")
    table = [head] + rows
    widths = [max(len(str(r[i])) for r in table) for i in range(len(head))]
    print()
    for n, r in enumerate(table):
        print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip())
        if n == 0:
            print("  ".join("-" * w for w in widths))


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.split("\n\n")[0], file=sys.stderr)
        print("usage: crash_test.py PATH/TO/kestrovane-cli [PATH/TO/libkv_fault_shim.so]",
              file=sys.stderr)
        return 2
    cli_path = os.path.abspath(argv[1])
    if not os.access(cli_path, os.X_OK):
        print(f"crash_test: {cli_path} is not an executable", file=sys.stderr)
        return 2
    shim = os.path.abspath(argv[2]) if len(argv) == 3 else None
    if shim and not os.path.isfile(shim):
        print(f"crash_test: {shim} is not a file", file=sys.stderr)
        return 2
    cfg = Config()
    cases = build_cases()
    wanted = os.environ.get("CASES", "").split()
    known = {c.name for c in cases}
    for name in wanted:
        if name not in known:
            print(f"crash_test: unknown case \"{name}\"; cases: {' '.join(sorted(known))}",
                  file=sys.stderr)
            return 2
    if wanted:
        cases = [c for c in cases if c.name in wanted]

    work = tempfile.mkdtemp(prefix="kv-crash-")
    shm_work = None
    if os.path.isdir(SHM) and os.access(SHM, os.W_OK):
        shm_work = tempfile.mkdtemp(prefix="kv-crash-", dir=SHM)
    password_file = os.path.join(work, "password")
    write_file(password_file, (PASSWORD + "\n").encode())
    cli = Cli(cli_path, password_file)
    runner = Runner(cli, cfg, work)
    runner.shm_work = shm_work
    runner.shim = shim
    runner.startup = startup_seconds(cli, work)

    print(f"crash test: SEED={cfg.seed} KILLS={cfg.kills} TREE_DEPTH={cfg.depth} "
          f"TREE_DIRS={cfg.dirs} TREE_FILES={cfg.files} FILE_KB={cfg.file_kb} "
          f"BIG_FILES={cfg.big_files} BIG_MB={cfg.big_mb} EXTRA={cfg.extra} "
          f"NAME_LEN={cfg.name_len} DELAY_US={cfg.delay_us}; start-up of the program "
          f"{runner.startup * 1000:.0f} ms; fault library {shim or 'none'}; work folder {work}",
          flush=True)
    passed = failed = skipped = 0
    rows = []
    try:
        for case in cases:
            if case.cross_fs and shm_work is None:
                print(f"{case.title}: skipped, {SHM} is not a writable folder here", flush=True)
                rows.append((case.name, "", "", "", "", "", "skipped"))
                skipped += 1
                continue
            started = time.monotonic()
            try:
                out = runner.run_case(case)
            except Skip as e:
                print(f"{case.title}: skipped, {e}", flush=True)
                rows.append((case.name, "", "", "", "", "", "skipped"))
                skipped += 1
                shutil.rmtree(os.path.join(work, case.name), ignore_errors=True)
                continue
            except SetupError as e:
                out = Outcome("")
                out.report.add("setup", str(e))
            except subprocess.TimeoutExpired as e:
                out = Outcome("")
                out.report.add("hung", f"`{' '.join(e.cmd[1:])}` did not end within {e.timeout:.0f} s")
            report = out.report
            verdict = "FAIL" if report.failed() else "ok"
            early = f" ({out.early} of them within the start-up)" if out.early else ""
            missed = f", {out.missed} missed as the runs ended first" if out.missed else ""
            print(f"{case.title}: {verdict}, {out.kills} of {cfg.kills} kills landed inside a run"
                  f"{early}{missed}; {out.runs} runs, {out.rounds} rounds "
                  f"(reference run {out.seconds:.2f} s, case {time.monotonic() - started:.1f} s)",
                  flush=True)
            print(f"    tree: {out.shape}")
            for line in report.lines():
                print(line)
            sys.stdout.flush()
            rows.append((case.name, out.shape, out.kills, out.runs, out.rounds,
                         f"{out.seconds:.2f}", verdict))
            if report.failed():
                failed += 1
            else:
                passed += 1
            if not cfg.keep:
                shutil.rmtree(os.path.join(work, case.name), ignore_errors=True)
                if shm_work:
                    shutil.rmtree(os.path.join(shm_work, case.name), ignore_errors=True)
    finally:
        if cfg.keep:
            print(f"kept the work folders {work}" + (f" and {shm_work}" if shm_work else ""))
        else:
            shutil.rmtree(work, ignore_errors=True)
            if shm_work:
                shutil.rmtree(shm_work, ignore_errors=True)
    print_summary(rows, cfg.kills)
    tail = f", {skipped} skipped" if skipped else ""
    print(f"{passed} passed, {failed} failed{tail}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
