#!/usr/bin/env python3
"""varn-irc against a real IRC server (ngircd, started here on 127.0.0.1 on
free ports with a generated configuration) and a scripted client speaking
raw IRC over a socket.

    irc_scenarios.py VARN_IRC VARN_BRAIN SCENARIO

Each scenario is one test: it starts what it needs, checks, stops it all,
and ends within its own time limits. Exit 0 when it passed.
"""
import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

VARN_IRC, VARN_BRAIN, SCENARIO = sys.argv[1], sys.argv[2], sys.argv[3]
NICK = "vbot"
CHANNEL = "#test"


NGIRCD = os.environ.get("VARN_NGIRCD", "ngircd")
# Every process a scenario starts, so that all of them end with it.
STARTED = []


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise Failure("timed out waiting for " + what)


class Scratch:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="varn-irc-test-")
        for sub in ("data", "config", "home"):
            os.makedirs(os.path.join(self.dir, sub))

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text, mode=0o644):
        with open(self.path(name), "w") as f:
            f.write(text)
        os.chmod(self.path(name), mode)
        return self.path(name)


class Certificates:
    """A CA of the test's own and a server certificate it signed for localhost."""

    def __init__(self, scratch):
        def openssl(*args):
            subprocess.run(["openssl", *args], check=True, cwd=scratch.dir,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=varn test CA",
                "-keyout", "ca.key", "-out", "ca.pem")
        scratch.write("ext.cnf", "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", "server.key",
                "-out", "server.csr")
        openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-days", "2", "-extfile", "ext.cnf", "-out", "server.pem")
        self.ca = scratch.path("ca.pem")
        self.cert = scratch.path("server.pem")
        self.key = scratch.path("server.key")


class Server:
    """ngircd on 127.0.0.1: one plain port, and a TLS port when given certificates."""

    def __init__(self, scratch, certificates=None, password=None):
        self.scratch = scratch
        self.certificates = certificates
        self.password = password
        self.process = None
        # A free port can be taken by another test between the look and
        # ngircd's bind: then new ports, a few times.
        for attempt in range(3):
            self.port = free_port()
            self.tls_port = free_port() if certificates else None
            self.write_config()
            if self.start(may_fail=attempt < 2):
                return

    def write_config(self):
        scratch, certificates, password = self.scratch, self.certificates, self.password
        scratch.write("motd", "test server\n")
        ssl_block = ""
        if certificates:
            ssl_block = "[SSL]\nCertFile = %s\nKeyFile = %s\nPorts = %d\n" % (
                certificates.cert, certificates.key, self.tls_port)
        self.config = scratch.write("ngircd.conf", """[Global]
Name = irc.test
Info = varn-irc test server
Listen = 127.0.0.1
Ports = %d
MotdFile = %s
%s
[Limits]
MaxPenaltyTime = 0
PingTimeout = 120
MaxConnectionsIP = 0
[Options]
PAM = no
Ident = no
DNS = no
%s""" % (self.port, scratch.path("motd"), "Password = %s" % password if password else "", ssl_block))

    def start(self, may_fail=False):
        """Starts ngircd and waits until it listens; False when it ended first and `may_fail`."""
        self.log = open(self.scratch.path("ngircd.log"), "a")
        self.process = subprocess.Popen([NGIRCD, "-n", "-f", self.config], stdout=self.log, stderr=self.log,
                                        stdin=subprocess.DEVNULL)
        STARTED.append(self.process)
        ports = [self.port] + ([self.tls_port] if self.tls_port else [])

        def listening():
            if self.process.poll() is not None:
                return "ended"
            for p in ports:
                try:
                    socket.create_connection(("127.0.0.1", p), timeout=0.5).close()
                except OSError:
                    return False
            return "listening"
        state = wait_until(listening, 20, "ngircd to listen")
        if state == "ended":
            check(may_fail, "ngircd ended at its start; see its log")
            return False
        return True

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait(10)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.kill()


class Client:
    """A person in the channel: raw IRC over a socket, PINGs answered."""

    def __init__(self, port, nick, user=None, join=CHANNEL, password=None):
        self.nick = nick
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.settimeout(0.2)
        self.buffer = b""
        self.lines = []
        if password:
            self.send("PASS " + password)
        self.send("NICK " + nick)
        self.send("USER %s 0 * :test client" % (user or nick))
        self.wait_for(lambda l: l.split(" ")[1:2] == ["001"], 20, nick + "'s welcome")
        if join:
            self.send("JOIN " + join)
            self.wait_for(lambda l: " JOIN " in l and l.startswith(":" + nick + "!"), 20, nick + "'s join")

    def send(self, line):
        self.sock.sendall(line.encode("utf-8", "surrogateescape") + b"\r\n")

    def send_bytes(self, data):
        self.sock.sendall(data + b"\r\n")

    def poll(self):
        try:
            data = self.sock.recv(65536)
            if not data:
                raise Failure(self.nick + ": the server closed the connection")
            self.buffer += data
        except socket.timeout:
            pass
        while b"\n" in self.buffer:
            raw, self.buffer = self.buffer.split(b"\n", 1)
            line = raw.rstrip(b"\r").decode("utf-8", "replace")
            if line.startswith("PING"):
                self.send("PONG" + line[4:])
            self.lines.append(line)

    def wait_for(self, predicate, seconds, what):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for i, line in enumerate(self.lines):
                if predicate(line):
                    del self.lines[: i + 1]
                    return line
            self.poll()
        raise Failure("timed out waiting for " + what + "; last lines: " + repr(self.lines[-5:]))

    def collect(self, seconds, predicate):
        found = []
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.poll()
            keep = []
            for line in self.lines:
                (found if predicate(line) else keep).append(line)
            self.lines = keep
        return found

    def say(self, target, text):
        self.send("PRIVMSG %s :%s" % (target, text))

    def answer_from_bot(self, target, seconds=15):
        """The text of the bot's next PRIVMSG to `target`."""
        line = self.wait_for(lambda l: l.startswith(":" + NICK) and (" PRIVMSG %s :" % target) in l, seconds,
                             "an answer in " + target)
        return line.split(" :", 1)[1]

    def close(self):
        try:
            self.send("QUIT :bye")
        except OSError:
            pass
        self.sock.close()


class Bot:
    def __init__(self, scratch, port, extra="", tls=False, server="127.0.0.1", env=None, args=()):
        self.scratch = scratch
        self.brain = scratch.path("brain.dat")
        self.config = scratch.write("irc.conf", """# written by the test
server = %s
port = %d
tls = %s
nick = %s, %s_
user = vbot
channels = %s
owner = boss!*@*
ignore = spambot
rate-interval = 2
rate-burst = 4
brain = %s
%s
""" % (server, port, "yes" if tls else "no", NICK, NICK, CHANNEL, self.brain, extra))
        self.log_path = scratch.path("varn-irc.log")
        self.log = open(self.log_path, "ab")
        environment = dict(os.environ, HOME=scratch.path("home"), XDG_DATA_HOME=scratch.path("data"),
                           XDG_CONFIG_HOME=scratch.path("config"), XDG_DOCUMENTS_DIR=scratch.path("home"))
        environment.update(env or {})
        self.process = subprocess.Popen([VARN_IRC, "--config", self.config, *args], stdout=self.log,
                                        stderr=self.log, stdin=subprocess.DEVNULL, env=environment)
        STARTED.append(self.process)

    def text(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_log(self, needle, seconds):
        return wait_until(lambda: needle in self.text(), seconds, "'%s' in the bot's log" % needle)

    def stop(self, expect_status=0):
        self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(60)
        check(status == expect_status, "varn-irc ended with %s, not %s; its log:\n%s" % (
            status, expect_status, self.text()))

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)

    def rss_kb(self):
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0


def dump_words(bot):
    out = subprocess.run([VARN_BRAIN, "dump", "-b", bot.brain], capture_output=True, text=True, timeout=60)
    check(out.returncode == 0, "varn-brain dump failed: " + out.stderr)
    words = set()
    for line in out.stdout.splitlines()[1:]:
        words.add(json.loads(line)["word"])
    return words


def bot_joins(client, seconds=30):
    client.wait_for(lambda l: l.startswith(":%s!" % NICK) and " JOIN " in l, seconds, "the bot's join")


# ---- scenarios ---------------------------------------------------------------

def scenario_chat(s):
    server = Server(s)
    alice = Client(server.port, "alice")
    spam = Client(server.port, "spambot")
    bot = Bot(s, server.port)
    bot_joins(alice)
    alice.say(CHANNEL, "%s: tell me about purple elephants" % NICK)
    answer = alice.answer_from_bot(CHANNEL)
    check(answer.startswith("alice: ") and len(answer) > len("alice: "), "addressed answer: " + answer)
    alice.say(NICK, "a private word about giraffes")
    check(alice.answer_from_bot("alice") != "", "no private answer")
    alice.say(CHANNEL, "marmalade sandwiches are tasty")
    alice.say(CHANNEL, "sp\x02lend\x02id \x0304,12mag\x03nificent \x1ditalics\x1d")
    alice.say(CHANNEL, "\x01ACTION juggles pineapples\x01")
    spam.say(CHANNEL, "zebracorn offers today")
    spam.say(CHANNEL, "%s: zebracorn again" % NICK)
    alice.say(CHANNEL, "%s: last line about kumquats" % NICK)
    alice.answer_from_bot(CHANNEL)
    time.sleep(2.1)
    alice.say(NICK, "\x01VERSION\x01")
    version = alice.wait_for(lambda l: l.startswith(":" + NICK) and " NOTICE alice :\x01VERSION varn-irc " in l, 10,
                             "the CTCP VERSION answer")
    check(version.endswith("\x01"), version)
    alice.send("NOTICE %s :%s: a notice about narwhals" % (CHANNEL, NICK))
    alice.send("NOTICE %s :narwhals in private" % NICK)
    check(not alice.collect(2.5, lambda l: l.startswith(":" + NICK) and ("PRIVMSG" in l or "NOTICE" in l)),
          "a NOTICE was answered")
    check(not spam.collect(1, lambda l: l.startswith(":" + NICK) and ("PRIVMSG spambot" in l or " :spambot: " in l)),
          "the ignored nick got an answer")
    bot.stop()
    words = dump_words(bot)
    for w in ("elephants", "giraffes", "marmalade", "splendid", "magnificent", "italics", "juggles", "pineapples",
              "kumquats"):
        check(w in words, "'%s' is not in the brain" % w)
    for w in ("zebracorn", "sp", "lend", "mag", NICK, "action", "narwhals", "version"):
        check(w not in words, "'%s' is in the brain" % w)
    alice.wait_for(lambda l: l.startswith(":%s!" % NICK) and " QUIT " in l, 10, "the bot's QUIT")


def scenario_kick(s):
    server = Server(s)
    alice = Client(server.port, "alice")  # the channel's first: its operator
    bot = Bot(s, server.port, "rejoin-delay = 1\n")
    bot_joins(alice)
    kicked = time.monotonic()
    alice.send("KICK %s %s :out you go" % (CHANNEL, NICK))
    bot_joins(alice, 15)
    check(time.monotonic() - kicked >= 0.9, "the bot joined again before its rejoin delay")
    check("kicked from %s by alice" % CHANNEL in bot.text(), "the kick is not logged")
    bot.stop()


def scenario_save_fails(s):
    server = Server(s)
    alice = Client(server.port, "alice")
    bot = Bot(s, server.port)
    bot_joins(alice)
    alice.say(CHANNEL, "a line to keep")
    time.sleep(0.5)
    # The brain's place becomes a folder: the final save cannot go there.
    wait_until(lambda: os.path.exists(bot.brain), 20, "the background save")
    os.remove(bot.brain)
    os.mkdir(bot.brain)
    bot.stop(expect_status=1)
    check("the brain could not be saved" in bot.text(), "the failed save is not logged:\n" + bot.text())


def scenario_learn_addressed(s):
    server = Server(s)
    alice = Client(server.port, "alice")
    bot = Bot(s, server.port, "learn = addressed\nreply = 0\n")
    bot_joins(alice)
    alice.say(CHANNEL, "unaddressed aardvarks everywhere")
    alice.say(CHANNEL, "%s, addressed bumblebees" % NICK)
    answer = alice.answer_from_bot(CHANNEL)
    check(answer.startswith("alice: "), answer)
    check(not alice.collect(2, lambda l: l.startswith(":" + NICK) and "PRIVMSG" in l), "an unaddressed line was answered")
    bot.stop()
    words = dump_words(bot)
    check("bumblebees" in words, "the addressed line was not learned")
    check("aardvarks" not in words, "the unaddressed line was learned")


def scenario_delebrain(s):
    server = Server(s)
    stranger = Client(server.port, "stranger")
    boss = Client(server.port, "boss", join=None)
    bot = Bot(s, server.port)
    bot_joins(stranger)
    stranger.say(NICK, "!delebrain")
    check(stranger.answer_from_bot("stranger") != "Brain deleted.", "a stranger erased the brain")
    boss.say(NICK, "!listwords")
    known = boss.answer_from_bot("boss")
    check(known.endswith("known word(s).") and not known.startswith("0 "), "the brain was erased: " + known)
    time.sleep(2.1)
    boss.say(CHANNEL, "!delebrain")  # in the channel: an ordinary line
    boss.say(NICK, "!listwords")
    check(not boss.answer_from_bot("boss").startswith("0 "), "the brain was erased from the channel")
    time.sleep(2.1)
    boss.say(NICK, "!delebrain")
    check(boss.answer_from_bot("boss") == "Brain deleted.", "the owner's !delebrain")
    time.sleep(2.1)
    boss.say(NICK, "!listwords")
    check(boss.answer_from_bot("boss") == "0 known word(s).", "not empty after !delebrain")
    bot.stop()
    check(dump_words(bot) == set(), "the saved brain is not empty")


def scenario_burst(s):
    server = Server(s)
    alice = Client(server.port, "alice")
    bot = Bot(s, server.port)
    bot_joins(alice)
    time.sleep(0.5)
    before = bot.rss_kb()
    started = time.monotonic()
    for i in range(200):
        alice.say(CHANNEL, "%s: burst line number %d about wombats" % (NICK, i))
    # For 10 s the answers that come must keep within 4 at once and one per 2 s.
    answers = []
    deadline = started + 10
    while time.monotonic() < deadline:
        alice.poll()
        for line in alice.lines:
            if line.startswith(":" + NICK) and " PRIVMSG " in line:
                answers.append(time.monotonic() - started)
        alice.lines = []
    allowed = 4 + int(10 / 2) + 1
    check(len(answers) <= allowed, "%d answers in 10 s, more than the rate's %d" % (len(answers), allowed))
    check(len(answers) >= 4, "only %d answers to a burst" % len(answers))
    for k in range(len(answers)):
        # By time t no more than 4 + t / 2 lines.
        check(k + 1 <= 4 + int(answers[k] / 2) + 1, "answer %d came at %.1f s, faster than the rate" % (k, answers[k]))
    after = bot.rss_kb()
    check(after - before < 16 * 1024, "memory grew from %d kB to %d kB" % (before, after))
    # Still connected and answering.
    alice.say(CHANNEL, "%s: are you still there" % NICK)
    alice.answer_from_bot(CHANNEL, 10)
    check("connection lost" not in bot.text(), "the bot lost its connection:\n" + bot.text())
    bot.stop()
    check("wombats" in dump_words(bot), "the burst's lines were not learned")


def scenario_reconnect(s):
    server = Server(s)
    alice = Client(server.port, "alice")
    bot = Bot(s, server.port)
    bot_joins(alice)
    alice.close()
    server.kill()
    bot.wait_log("connection lost", 15)
    time.sleep(1.5)  # a refused attempt or two
    server.start()
    started = time.monotonic()
    alice = Client(server.port, "alice")
    # Back within its backoff: the attempts so far waited at most 1 + 2 + 4 s.
    bot_joins(alice, 20)
    check(time.monotonic() - started < 15, "the bot took too long to come back")
    alice.say(CHANNEL, "%s: welcome back" % NICK)
    alice.answer_from_bot(CHANNEL)
    bot.stop()


def scenario_nick_taken(s):
    server = Server(s)
    squatter = Client(server.port, NICK)
    bot = Bot(s, server.port)
    line = squatter.wait_for(lambda l: l.startswith(":%s_!" % NICK) and " JOIN " in l, 30, "the bot's join as vbot_")
    check(line, "")
    squatter.say(CHANNEL, "%s_: hello other one" % NICK)
    answer = squatter.wait_for(lambda l: l.startswith(":%s_!" % NICK) and " PRIVMSG " in l, 15, "an answer")
    check((" :%s: " % NICK) in answer, answer)
    bot.wait_log("is taken; trying " + NICK + "_", 5)
    bot.stop()


def scenario_tls(s):
    certificates = Certificates(s)
    server = Server(s, certificates)
    alice = Client(server.port, "alice")
    # Trusted through the test's CA, by the name on the certificate.
    bot = Bot(s, server.tls_port, "tls-ca = %s\n" % certificates.ca, tls=True, server="localhost")
    bot_joins(alice)
    alice.say(CHANNEL, "%s: over tls" % NICK)
    alice.answer_from_bot(CHANNEL)
    bot.stop()
    # Not trusted by the system's store.
    bot = Bot(s, server.tls_port, tls=True, server="localhost")
    bot.wait_log("certificate is refused", 20)
    check("tls-ca" in bot.text(), "the refusal does not say how to trust the certificate")
    bot.stop()
    # Trusted, but not made out to the name connected to.
    bot = Bot(s, server.tls_port, "tls-ca = %s\n" % certificates.ca, tls=True, server="127.0.0.1")
    bot.wait_log("not made out to 127.0.0.1", 20)
    bot.stop()
    # tls-verify = no connects, with a warning.
    bot = Bot(s, server.tls_port, "tls-verify = no\n", tls=True, server="127.0.0.1")
    bot_joins(alice)
    check("tls-verify = no" in bot.text(), "no warning for tls-verify = no")
    bot.stop()


def scenario_killed(s):
    server = Server(s)
    alice = Client(server.port, "alice")
    bot = Bot(s, server.port)
    bot_joins(alice)
    alice.say(CHANNEL, "%s: remember the quokkas" % NICK)
    alice.answer_from_bot(CHANNEL)
    bot.kill()
    check("quokkas" in dump_words(bot), "the answered line is lost after SIGKILL")
    bot = Bot(s, server.port)
    bot_joins(alice)
    bot.stop()
    check("quokkas" in dump_words(bot), "the answered line is lost after the next start")


class ScriptedServer:
    """One connection from the bot to a server this test speaks for."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(30)
        self.port = self.listener.getsockname()[1]
        self.conn = None
        self.got = []
        self.buffer = b""

    def accept(self):
        self.conn, _ = self.listener.accept()
        self.conn.settimeout(0.2)

    def send(self, data):
        self.conn.sendall(data)

    def read_until(self, predicate, seconds, bot):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            while b"\n" in self.buffer:
                raw, self.buffer = self.buffer.split(b"\n", 1)
                line = raw.rstrip(b"\r").decode("utf-8", "replace")
                self.got.append(line)
                if predicate(line):
                    return line
            try:
                data = self.conn.recv(65536)
                if not data:
                    raise Failure("the bot closed the connection; its log:\n" + bot.text())
                self.buffer += data
            except socket.timeout:
                pass
        raise Failure("timed out; the bot sent " + repr(self.got[-5:]))

    def close(self):
        if self.conn:
            self.conn.close()
        self.listener.close()


def scenario_malformed(s):
    """A scripted server that sends malformed lines between good ones."""
    server = ScriptedServer()
    bot = Bot(s, server.port)
    server.accept()
    server.read_until(lambda l: l.startswith("USER "), 30, bot)
    server.send(b":srv 001 vbot :Welcome\r\n")
    server.read_until(lambda l: l.startswith("JOIN "), 10, bot)
    bad = [b"", b"A" * 600, b":prefix.only", b"@tags-only", b"@ PING", b"PING :a\x00b", b":n!u@h 12 x",
           b"@" + b"t" * 9000 + b" PING :x", b"\xff\xfe\x01", b"   "]
    for n, line in enumerate(bad):
        server.send(line + b"\r\n")
        server.send(b"PING :alive%d\r\n" % n)
        server.read_until(lambda l, n=n: l == "PONG :alive%d" % n, 10, bot)
    server.send(b":alice!a@h PRIVMSG vbot :still talking to me\r\n")
    server.read_until(lambda l: l.startswith("PRIVMSG alice :"), 10, bot)
    text = bot.text()
    check(text.count("malformed line") >= 8, "the malformed lines were not logged:\n" + text)
    check(bot.process.poll() is None, "the bot ended")
    bot.stop()
    server.close()


def scenario_sasl(s):
    """SASL PLAIN with the password from the environment, through a scripted server."""
    server = ScriptedServer()
    bot = Bot(s, server.port, "sasl-user = vbotacct\nsasl-password-env = VARN_TEST_SASL\n",
              env={"VARN_TEST_SASL": "sesame-77"}, args=("--verbose",))
    server.accept()
    server.read_until(lambda l: l == "CAP LS 302", 30, bot)
    server.send(b":srv CAP * LS :multi-prefix sasl=PLAIN\r\n")
    server.read_until(lambda l: l == "CAP REQ :sasl", 10, bot)
    server.send(b":srv CAP * ACK :sasl\r\n")
    server.read_until(lambda l: l == "AUTHENTICATE PLAIN", 10, bot)
    server.send(b"AUTHENTICATE +\r\n")
    line = server.read_until(lambda l: l.startswith("AUTHENTICATE "), 10, bot)
    check(base64.b64decode(line.split(" ", 1)[1]) == b"vbotacct\0vbotacct\0sesame-77", "the SASL payload: " + line)
    server.send(b":srv 900 vbot vbot!v@h vbotacct :You are now logged in\r\n:srv 903 vbot :SASL successful\r\n")
    server.read_until(lambda l: l == "CAP END", 10, bot)
    server.send(b":srv 001 vbot :Welcome\r\n")
    server.read_until(lambda l: l.startswith("JOIN "), 10, bot)
    bot.stop()
    server.close()
    check("logged in with SASL as vbotacct" in bot.text(), "the login is not logged")
    check("sesame-77" not in bot.text() and line.split(" ", 1)[1] not in bot.text(), "the password is in the log")


def scenario_config(s):
    bad = s.write("bad.conf", "server = x\nport = 99999\nnick = 1bad\n[#ok]\nlearn = sometimes\n")
    out = subprocess.run([VARN_IRC, "--check-config", "--config", bad], capture_output=True, text=True, timeout=30)
    check(out.returncode == 1, "exit %d for a bad file" % out.returncode)
    for where in ("bad.conf:2", "bad.conf:3", "bad.conf:5"):
        check(where in out.stderr, where + " is not named:\n" + out.stderr)
    # Never starts on a bad file: no connection is tried.
    out = subprocess.run([VARN_IRC, "--config", bad], capture_output=True, text=True, timeout=30)
    check(out.returncode == 1 and "connecting" not in out.stderr, out.stderr)
    good = s.write("good.conf", "server = localhost\nchannels = #a\n")
    out = subprocess.run([VARN_IRC, "--check-config", "--config", good], capture_output=True, text=True, timeout=30)
    check(out.returncode == 0, out.stderr)
    # A password file others may read is refused.
    pw = s.write("pw", "secret\n", 0o644)
    out = subprocess.run([VARN_IRC, "--check-config", "--config", good, "--password-file", pw], capture_output=True,
                         text=True, timeout=30)
    check(out.returncode == 1 and "chmod 600" in out.stderr and "secret\n" not in out.stderr, out.stderr)
    out = subprocess.run([VARN_IRC, "--config", good, "--password", "x"], capture_output=True, text=True, timeout=30)
    check(out.returncode == 2, "a password on the command line was taken")
    out = subprocess.run([VARN_IRC, "--help"], capture_output=True, text=True, timeout=30)
    check(out.returncode == 0 and all(len(l) <= 80 for l in out.stdout.splitlines()), "--help is wider than 80")


def scenario_password(s):
    server = Server(s, password="letmein42")
    alice = Client(server.port, "alice", password="letmein42")
    pw = s.write("pw", "letmein42\n", 0o600)
    bot = Bot(s, server.port, "password-file = %s\n" % pw, args=("--verbose",))
    bot_joins(alice)
    bot.stop()
    check("letmein42" not in bot.text(), "the password is in the log")
    check("PASS <hidden>" in bot.text(), "the verbose log does not show the hidden PASS")


def scenario_in_use(s):
    server = Server(s)
    alice = Client(server.port, "alice")
    bot = Bot(s, server.port)
    bot_joins(alice)
    second = subprocess.run([VARN_BRAIN, "learn", "-b", bot.brain, "-"], input="x y\n", capture_output=True, text=True,
                            timeout=30)
    check(second.returncode == 1 and "varn-irc" in second.stderr, "a second writer: " + second.stderr)
    bot.stop()


def scenario_bench(s):
    """Not a test: lines per second learned from a channel through the bot."""
    count = int(os.environ.get("VARN_IRC_BENCH_LINES", "10000"))
    server = Server(s)
    alice = Client(server.port, "alice")
    bot = Bot(s, server.port)
    bot_joins(alice)
    words = ["apple", "river", "stone", "cloud", "green", "quiet", "bright", "window", "garden", "paper"]
    lines = [" ".join(words[(i * 7 + k * 3) % 10] + ("s" if (i >> k) & 1 else "") for k in range(8))
             for i in range(count)]
    started = time.monotonic()
    data = b"".join(("PRIVMSG %s :%s\r\n" % (CHANNEL, l)).encode() for l in lines)
    alice.sock.settimeout(None)
    alice.sock.sendall(data)
    alice.sock.settimeout(0.2)
    alice.say(CHANNEL, "%s: are you done" % NICK)
    alice.answer_from_bot(CHANNEL, 600)
    elapsed = time.monotonic() - started
    bot.stop()
    # Every line reached the brain: each made 7 links between its 8 words.
    out = subprocess.run([VARN_BRAIN, "dump", "-b", bot.brain], capture_output=True, text=True, timeout=60)
    links = 0
    for line in out.stdout.splitlines()[1:]:
        entry = json.loads(line)
        if entry["word"].rstrip("s") in words:
            links += sum(n for _, n in entry["successors"])
    check(links >= 7 * count, "only %d of the %d links were learned" % (links, 7 * count))
    print("irc: %d lines learned through the bot in %.2f s = %.0f lines/s" % (count, elapsed, count / elapsed))


def main():
    scenario = globals().get("scenario_" + SCENARIO)
    if not scenario:
        print("no scenario " + SCENARIO)
        return 2
    scratch = Scratch()
    ok = False
    try:
        scenario(scratch)
        ok = True
    except Failure as failure:
        print("FAILED: %s" % failure)
    finally:
        for name in ("varn-irc.log", "ngircd.log"):
            path = scratch.path(name)
            if not ok and os.path.exists(path):
                print("---- " + name)
                with open(path, "rb") as f:
                    sys.stdout.write(f.read().decode("utf-8", "replace")[-6000:])
        # Whatever is still running goes.
        for process in STARTED:
            if process.poll() is None:
                process.kill()
                process.wait(10)
        shutil.rmtree(scratch.dir, ignore_errors=True)
    print("1 passed, 0 failed" if ok else "0 passed, 1 failed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
