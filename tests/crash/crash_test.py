#!/usr/bin/env python3
"""Kill -9 crash test of every job operation of kestrovane-cli.

For each operation case the test builds a tree, runs the job once without
interruption in a data folder of its own (the reference), then runs the same
job on an identical copy of the tree, killing the process with SIGKILL at
random moments and resuming it with `kestrovane-cli run` until the job ends.
The kill moments are spread over the duration of the reference run; when a
run ends before its moment the job is done, and the moments left go to a new
round on a fresh copy, so that every moment is used. The end state of every
round is compared with the reference: the same names (serial numbers
included), the same contents, no temporary files left behind in the tree or
the data folder, the job FINISHED without a counted error. Where two runs
legitimately write different bytes (the random counter block of encrypted
files, the check block of name-encryption headers, the layout of zip
archives) the test compares what has to be equal: the header fields that
must match, the decrypted contents, and the entries of the archives (every
file exactly once).

Usage: crash_test.py PATH/TO/kestrovane-cli

Environment (all optional):
  SEED        seed of the trees and the kill moments (default: random, printed)
  KILLS       kills per case (default 20)
  CASES       space-separated subset of the case names (default all), from:
              copy move move-xfs delete rename-in-folders
              rename-top-folders rename-global clean shrink encrypt decrypt
              encrypt-name decrypt-name compress decompress
  TREE_DEPTH  levels of sub-folders below the selected folder (default 2)
  TREE_DIRS   sub-folders per folder (default 3)
  TREE_FILES  files per folder (default 4)
  FILE_KB     largest size of an ordinary file in KiB (default 64)
  BIG_FILES   number of large files spread over the tree (default 2)
  BIG_MB      size of each large file in MiB (default 4)
  ARCHIVE_MB  archive part size of the compress jobs in MB (default 1)
  TMPDIR      where the work folder is made; /dev/shm holds the other side
              of the cross-file-system move (the case is skipped without it)
  KEEP        1 keeps the work folders (their path is printed)

Prints one line per case with the kills it survived, the differences of a
failed case below it, and ends with "N passed, M failed" (", K skipped");
the exit status is 1 when a case failed, 2 on a usage error.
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
import zipfile
import zlib

PASSWORD = "crash test pass"
IDENTIFIER = "CrashTest"
ENCRYPTED_MAGIC = bytes.fromhex("2151483a8b1c37f68ee7bffe41455331")
HEADER_SIZE = 80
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


def ordered_copy(src, dst):
    """Copies a tree creating entries in name order, so that two copies of one
    tree list their folders in the same order on any file system (RENAME
    numbers files in the order in which a folder lists them)."""
    os.mkdir(dst)
    shutil.copystat(src, dst)
    for name in sorted(os.listdir(src)):
        s = os.path.join(src, name)
        d = os.path.join(dst, name)
        if os.path.islink(s):
            os.symlink(os.readlink(s), d)
        elif os.path.isdir(s):
            ordered_copy(s, d)
        else:
            shutil.copy2(s, d)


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


def snapshot(root, file_key):
    """rel path -> comparable description of every entry below root."""
    entries = {}
    if not os.path.lexists(root):
        return entries
    for folder, dirs, files in os.walk(root):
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


def encrypted_key(path):
    """An encrypted file: its size, the magic and identifier, and the zero
    low word of the counter block. The counter block and the check block are
    random per run; the contents are compared after decryption."""
    head = read_head(path, HEADER_SIZE)
    if len(head) == HEADER_SIZE and head[:16] == ENCRYPTED_MAGIC:
        return ("encrypted", os.path.getsize(path), head[:32].hex(), head[44:48].hex())
    return plain_key(path)


def name_header_key(path):
    """A name-encryption header file: everything but its random check block."""
    if os.path.basename(path) == NAME_HEADER:
        head = read_head(path, HEADER_SIZE + 1)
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


def compare_trees(label, ref_root, crash_root, file_key, report):
    ref = snapshot(ref_root, file_key)
    crash = snapshot(crash_root, file_key)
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

    def command(self, data_dir, args):
        return [self.path, "--data-dir", data_dir] + args

    def run(self, data_dir, args, timeout, log=None):
        out = open(log, "ab") if log else subprocess.PIPE
        try:
            p = subprocess.run(self.command(data_dir, args), stdin=subprocess.DEVNULL,
                               stdout=out, stderr=subprocess.STDOUT, env=self.env,
                               timeout=timeout)
        finally:
            if log:
                out.close()
        text = p.stdout.decode("utf-8", "replace") if p.stdout is not None else ""
        return p.returncode, text

    def start(self, data_dir, args, log):
        out = open(log, "ab")
        try:
            return subprocess.Popen(self.command(data_dir, args), stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=subprocess.STDOUT, env=self.env)
        finally:
            out.close()

    def show(self, data_dir, job):
        code, text = self.run(data_dir, ["show", job, "--json"], timeout=120)
        if code != 0:
            return None
        try:
            return json.loads(text)
        except json.JSONDecodeError:
            return None

    def add_and_run(self, data_dir, args, timeout):
        """Runs a job to its end in data_dir; (job id, exit status, output, seconds)."""
        started = time.monotonic()
        code, text = self.run(data_dir, ["add"] + args + ["--run"], timeout)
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
    puts the source on /dev/shm."""

    def __init__(self, name, title, args, prepare=None, file_key=plain_key, extra_check=None,
                 cross_fs=False):
        self.name = name
        self.title = title
        self.args = args
        self.prepare = prepare
        self.file_key = file_key
        self.extra_check = extra_check
        self.cross_fs = cross_fs


class Layout:
    """The folders of one copy: `disk` holds src/ and dst/, and for the
    cross-file-system move `shm` holds src/ on /dev/shm."""

    def __init__(self, disk, shm=None):
        self.disk = disk
        self.shm = shm
        self.src = os.path.join(shm if shm else disk, "src")
        self.dst = os.path.join(disk, "dst")
        self.tree = os.path.join(self.src, "tree")
        self.loose = os.path.join(self.src, "loose file.bin")

    def roots(self):
        roots = [("disk", self.disk)]
        if self.shm:
            roots.append(("shm", self.shm))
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

    def prepare_archives(self, case_dir, layout):
        self.setup_job(case_dir, ["compress", layout.tree, "--size", str(self.cfg.archive_mb)])
        for folder in layout.top_folders():
            shutil.rmtree(folder)

    # -- the extra checks --------------------------------------------------

    def check_decrypted(self, case_dir, tag, ref, crash, report):
        """Decrypts copies of both end states and compares the plain trees."""
        plain_ref = os.path.join(case_dir, f"plain-ref-{tag}")
        plain_crash = os.path.join(case_dir, f"plain-{tag}")
        for label, layout, copy_root in (("reference", ref, plain_ref),
                                         ("after the kills", crash, plain_crash)):
            ordered_copy(layout.tree, copy_root)
            data = copy_root + "-data"
            job, code, text, _ = self.cli.add_and_run(
                data, ["decrypt", copy_root, "--identifier", IDENTIFIER,
                       "--password-file", self.password_file], timeout=3600)
            problems = job_problems(self.cli.show(data, job) if job else None, code)
            if problems:
                report.add("decrypting the end state failed", f"{label}: {', '.join(problems)}")
        compare_trees("decrypted tree", plain_ref, plain_crash, plain_key, report)
        compare_trees("decrypted reference vs input", os.path.join(case_dir, "input", "src", "tree"),
                      plain_ref, plain_key, report)
        shutil.rmtree(plain_ref, ignore_errors=True)
        shutil.rmtree(plain_crash, ignore_errors=True)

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

    def check_archives(self, case_dir, tag, ref, crash, report):
        compare_archives("src", ref.src, crash.src, report)

    # -- one case ----------------------------------------------------------

    def layout(self, case_dir, case, role):
        disk = os.path.join(case_dir, role)
        shm = os.path.join(self.shm_work, case.name, role) if case.cross_fs else None
        return Layout(disk, shm)

    def make_input(self, case, case_dir, rng):
        """The input: the tree in src/, a loose file beside it, an empty dst/."""
        layout = self.layout(case_dir, case, "input")
        os.makedirs(layout.disk)
        if layout.shm:
            os.makedirs(layout.shm)
        os.makedirs(layout.src, exist_ok=True)
        os.makedirs(layout.dst)
        folders = make_base_tree(layout.tree, rng, self.cfg)
        write_file(layout.loose, file_bytes(rng, rng.randint(1, 65536)))
        if case.name == "clean":
            add_empty_folders(layout.tree, folders, rng)
        elif case.name == "shrink":
            add_single_path_folders(layout.tree, folders, rng)
        if case.prepare:
            case.prepare(self, case_dir, layout)
        return layout

    def copy_input(self, input_layout, case_dir, case, role):
        layout = self.layout(case_dir, case, role)
        for (_, root), (_, in_root) in zip(layout.roots(), input_layout.roots()):
            ordered_copy(in_root, root)
        return layout

    def run_case(self, case):
        """Returns (report, kills, runs, rounds, reference seconds)."""
        case_dir = os.path.join(self.work, case.name)
        os.makedirs(case_dir)
        # Each case draws from its own generator, so a subset of the cases
        # given the same SEED repeats the same trees and kill moments.
        rng = random.Random(f"{self.cfg.seed}:{case.name}")
        input_layout = self.make_input(case, case_dir, rng)
        report = Report()

        # The reference run, uninterrupted.
        ref = self.copy_input(input_layout, case_dir, case, "ref")
        ref_data = os.path.join(case_dir, "ref-data")
        ref_job, code, text, seconds = self.cli.add_and_run(ref_data, case.args(ref, self),
                                                            timeout=3600)
        ref_info = self.cli.show(ref_data, ref_job) if ref_job else None
        problems = job_problems(ref_info, code)
        if problems:
            report.add("reference run", f"{', '.join(problems)}; output: {text.strip()[-300:]}")
            return report, 0, 0, 0, seconds

        # The kill moments cover the reference duration: one in each of KILLS
        # equal slices, in a random order.
        slices = list(range(self.cfg.kills))
        rng.shuffle(slices)
        moments = [seconds * (s + rng.random()) / max(1, self.cfg.kills) for s in slices]

        # A run that ends before its kill moment has finished the job; the
        # moments left then go to a new round on a fresh copy, so that every
        # moment is used. A failed round ends the case.
        kills = runs = rounds = 0
        while True:
            rounds += 1
            tag = f"crash{rounds}"
            crash = self.copy_input(input_layout, case_dir, case, tag)
            round_report = Report(f"round {rounds}: " if rounds > 1 else "")
            k, r = self.crash_round(case, case_dir, tag, crash, ref, ref_job, ref_info, seconds,
                                    moments, round_report)
            kills += k
            runs += r
            report.merge(round_report)
            if round_report.failed() or not moments:
                break
            for _, root in crash.roots():
                shutil.rmtree(root, ignore_errors=True)
        return report, kills, runs, rounds, seconds

    def crash_round(self, case, case_dir, tag, crash, ref, ref_job, ref_info, seconds, moments,
                    report):
        """Adds the job on one copy, kills and resumes it until it ends, and
        compares the end state with the reference. Returns (kills, runs)."""
        data = os.path.join(case_dir, tag + "-data")
        code, text = self.cli.run(data, ["add"] + case.args(crash, self), timeout=120)
        job = text.splitlines()[0].strip() if code == 0 and text.strip() else ""
        if not job:
            report.add("adding the job", f"exit status {code}: {text.strip()}")
            return 0, 0
        kills, runs, last_code = self.kill_and_resume(data, job, seconds, moments,
                                                      os.path.join(case_dir, tag + "-runs.log"),
                                                      report)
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

        for (label, ref_root), (_, crash_root) in zip(ref.roots(), crash.roots()):
            compare_trees(label, ref_root, crash_root, case.file_key, report)
        # The data folder holds what the reference run's holds (its job id
        # read as this job's), nothing else.
        ref_data = os.path.join(case_dir, "ref-data")
        expected = {n.replace(ref_job, job) for n in os.listdir(ref_data)}
        for name in sorted(set(os.listdir(data)) - expected):
            report.add("stray file in the data folder", name)
        if case.extra_check:
            case.extra_check(self, case_dir, tag, ref, crash, report)
        return kills, runs

    def kill_and_resume(self, data, job, seconds, moments, log, report):
        """Starts `run` and kills it with SIGKILL at the next moment of
        moments, which it consumes, until a run ends on its own or no moment
        is left; then lets a last run finish (and starts the job by its id
        should it have been left PAUSED, which `run` does not start).
        Returns (kills, runs, exit status of the last run)."""
        kills = runs = 0
        last_code = None
        limit = max(600, 50 * seconds)
        while moments:
            moment = moments.pop()
            runs += 1
            with open(log, "ab") as f:
                f.write(f"--- run {runs}, kill after {moment:.3f} s\n".encode())
            p = self.cli.start(data, ["run"], log)
            try:
                last_code = p.wait(timeout=moment)
            except subprocess.TimeoutExpired:
                p.send_signal(signal.SIGKILL)
                p.wait()
                kills += 1
                continue
            finally:
                if p.poll() is None:  # the test itself was interrupted
                    p.send_signal(signal.SIGKILL)
                    p.wait()
            if last_code != 0:
                report.add("a run between the kills failed",
                           f"run {runs} after {kills} kills: " +
                           ", ".join(job_problems(self.cli.show(data, job), last_code)))
            break
        else:
            runs += 1
            with open(log, "ab") as f:
                f.write(f"--- run {runs}, to the end\n".encode())
            try:
                last_code, _ = self.cli.run(data, ["run"], timeout=limit, log=log)
            except subprocess.TimeoutExpired:
                report.add("last run", f"did not end within {limit:.0f} s")
                return kills, runs, -1
        # `run` starts SCHEDULED jobs only; one left PAUSED is started by id.
        info = self.cli.show(data, job)
        if info and info.get("state") == "PAUSED":
            runs += 1
            last_code, _ = self.cli.run(data, ["start", job], timeout=limit, log=log)
        return kills, runs, last_code


class SetupError(Exception):
    pass


def build_cases():
    """The operation cases. Each case's `args` gives the arguments of `add`
    for one copy (its Layout) and the runner (for the password file)."""

    def copy_move(op):
        return lambda copy, runner: [op, copy.tree, copy.loose, "--target", copy.dst]

    def rename(mode, folders):
        def args(copy, runner):
            return (["rename"] + copy.top_folders() +
                    ["--name-template", "N_<###>", "--numbering", mode] +
                    (["--rename-folders"] if folders else []))
        return args

    def with_password(op):
        return lambda copy, runner: [op, copy.tree, "--identifier", IDENTIFIER,
                                     "--password-file", runner.password_file]

    return [
        Case("copy", "COPY", copy_move("copy")),
        Case("move", "MOVE (same file system)", copy_move("move")),
        Case("move-xfs", "MOVE (/dev/shm to disk)", copy_move("move"), cross_fs=True),
        Case("delete", "DELETE", lambda copy, runner: ["delete", copy.tree, copy.loose]),
        Case("rename-in-folders", "RENAME (numbering in folders)", rename("folders", False)),
        Case("rename-top-folders", "RENAME (numbering in top folders)", rename("top", False)),
        Case("rename-global", "RENAME (numbering globally, folders too)", rename("global", True)),
        Case("clean", "CLEAN", lambda copy, runner: ["clean", copy.tree]),
        Case("shrink", "SHRINK", lambda copy, runner: ["shrink", copy.tree]),
        Case("encrypt", "ENCRYPT", with_password("encrypt"),
             file_key=encrypted_key, extra_check=Runner.check_decrypted),
        Case("decrypt", "DECRYPT", with_password("decrypt"), prepare=Runner.prepare_encrypted),
        Case("encrypt-name", "ENCRYPTNAME", with_password("encrypt-name"),
             file_key=name_header_key, extra_check=Runner.check_name_header),
        Case("decrypt-name", "DECRYPTNAME", with_password("decrypt-name"),
             prepare=Runner.prepare_encrypted_names),
        Case("compress", "COMPRESS",
             lambda copy, runner: ["compress", copy.tree, "--size", str(runner.cfg.archive_mb)],
             file_key=archive_key, extra_check=Runner.check_archives),
        Case("decompress", "DECOMPRESS", lambda copy, runner: ["decompress", copy.tree],
             prepare=Runner.prepare_archives),
    ]


def main(argv):
    if len(argv) != 2:
        print(__doc__.split("\n\n")[0], file=sys.stderr)
        print("usage: crash_test.py PATH/TO/kestrovane-cli", file=sys.stderr)
        return 2
    cli_path = os.path.abspath(argv[1])
    if not os.access(cli_path, os.X_OK):
        print(f"crash_test: {cli_path} is not an executable", file=sys.stderr)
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

    print(f"crash test: SEED={cfg.seed} KILLS={cfg.kills} TREE_DEPTH={cfg.depth} "
          f"TREE_DIRS={cfg.dirs} TREE_FILES={cfg.files} FILE_KB={cfg.file_kb} "
          f"BIG_FILES={cfg.big_files} BIG_MB={cfg.big_mb}; work folder {work}", flush=True)
    passed = failed = skipped = 0
    try:
        for case in cases:
            if case.cross_fs and shm_work is None:
                print(f"{case.title}: skipped, {SHM} is not a writable folder here", flush=True)
                skipped += 1
                continue
            started = time.monotonic()
            try:
                report, kills, runs, rounds, seconds = runner.run_case(case)
            except SetupError as e:
                report, kills, runs, rounds, seconds = Report(), 0, 0, 0, 0.0
                report.add("setup", str(e))
            except subprocess.TimeoutExpired as e:
                report, kills, runs, rounds, seconds = Report(), 0, 0, 0, 0.0
                report.add("hung", f"`{' '.join(e.cmd[1:])}` did not end within {e.timeout:.0f} s")
            verdict = "FAIL" if report.failed() else "ok"
            print(f"{case.title}: {verdict}, survived {kills} kills in {runs} runs, {rounds} rounds "
                  f"(reference run {seconds:.2f} s, case {time.monotonic() - started:.1f} s)",
                  flush=True)
            for line in report.lines():
                print(line)
            sys.stdout.flush()
            if report.failed():
                failed += 1
            else:
                passed += 1
    finally:
        if cfg.keep:
            print(f"kept the work folders {work}" + (f" and {shm_work}" if shm_work else ""))
        else:
            shutil.rmtree(work, ignore_errors=True)
            if shm_work:
                shutil.rmtree(shm_work, ignore_errors=True)
    tail = f", {skipped} skipped" if skipped else ""
    print(f"{passed} passed, {failed} failed{tail}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
