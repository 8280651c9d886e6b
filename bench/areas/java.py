"""The JAR index and the Java views."""
import os
import random
import statistics
import struct
import subprocess
import time


def java_class(internal, members):
    """A small valid class file: public class `internal` extends Object, with the named
    members (fields "I", abstract methods "()V", no code)."""
    pool, count = bytearray(), [1]

    def utf8(text):
        data = text.encode()
        pool.extend(struct.pack(">BH", 1, len(data)) + data)
        count[0] += 1
        return count[0] - 1

    def klass(text):
        name = utf8(text)
        pool.extend(struct.pack(">BH", 7, name))
        count[0] += 1
        return count[0] - 1

    this, parent = klass(internal), klass("java/lang/Object")
    field_type, method_type = utf8("I"), utf8("()V")
    fields = [(utf8(m), field_type) for m in members[:3]]
    methods = [(utf8(m), method_type) for m in members[3:]]
    out = bytearray(struct.pack(">IHHH", 0xCAFEBABE, 0, 61, count[0]) + pool)
    out += struct.pack(">HHHH", 0x0421, this, parent, 0)
    out += struct.pack(">H", len(fields)) + b"".join(struct.pack(">HHHH", 0x0001, n, d, 0) for n, d in fields)
    out += struct.pack(">H", len(methods)) + b"".join(struct.pack(">HHHH", 0x0401, n, d, 0) for n, d in methods)
    out += struct.pack(">H", 0)
    return bytes(out)


def java_jar(path, classes, packages, texts, seed):
    """classes class files spread over packages packages, plus texts text entries."""
    import zipfile
    rng = random.Random(seed)
    words = ["order", "invoice", "customer", "ledger", "account", "stock", "price", "tax"]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(classes):
            package = f"com/acme/p{i % packages:02d}"
            name = f"{rng.choice(words).title()}Item{i:05d}"
            members = [f"f{k}" for k in range(3)] + [f"{rng.choice(words)}Step{k}" for k in range(4)]
            z.writestr(f"{package}/{name}.class", java_class(f"{package}/{name}", members))
        for i in range(texts):
            z.writestr(f"config/c{i:03d}.properties", f"key{i}=value\npassword=p{i}\n")


def case_java(bench):
    """The JAR index: catalog against `unzip -l` and `7zz l`, search, the decompiler run
    against the raw `java -jar` command, and the GUI thread's longest stall."""
    program = os.path.join(bench.bin_dir, "JavaBench")
    jar = bench.path("java-50000.jar")
    java_jar(jar, 50000, 50, 200, 28)

    def ours(*args):
        out = subprocess.run([program, *args], env=bench.env, capture_output=True, text=True, check=True)
        return out.stdout.split()

    # Ours and the references take turns within every run, so the machine's load weighs
    # on all of them alike; ours is the time JavaBench measures around JavaCatalog::make.
    def timed(args):
        start = time.perf_counter()
        bench.tool(args)
        return time.perf_counter() - start

    partial, final, unzip_times, seven_times = [], [], [], []
    peak, overlooked = 0, 0
    ours("partial", jar)
    for _ in range(bench.runs):
        seven_times.append(timed([bench.seven, "l", jar]))
        partial.append(float(ours("partial", jar)[0]))
        unzip_times.append(timed(["unzip", "-l", jar]))
        seconds, megabytes, overlooked = ours("final", jar)
        final.append(float(seconds))
        peak = max(peak, int(megabytes))
    seven_l, unzip_l = statistics.median(seven_times), statistics.median(unzip_times)
    bench.report_goal("java catalog partial vs 7zz l", statistics.median(partial), seven_l, 1.20)
    bench.report("java catalog partial vs unzip -l", statistics.median(partial), unzip_l)
    bench.report("java catalog final vs 7zz l", statistics.median(final), seven_l)
    bench.report("java catalog final vs unzip -l", statistics.median(final), unzip_l)
    print(f"java catalog final: peak RSS {peak} MB, {overlooked} classes overlooked (goal: at most 1.5 s, 250 MB)",
          flush=True)
    for query in ("ord", "ledgerStep2"):
        median_ms, groups = ours("match", jar, query)
        print(f"java matches {query!r}: median {float(median_ms):.2f} ms, {groups} groups (goal: below 50 ms)",
              flush=True)

    # One class through the decompiler run, against the raw command line on the same class.
    source = bench.path("javasrc")
    os.makedirs(source, exist_ok=True)
    with open(os.path.join(source, "Order.java"), "w") as f:
        f.write("import java.util.*;\npublic class Order {\n  private final List<String> items = new ArrayList<>();\n"
                "  public String find(String key) { for (String s : items) if (s.equals(key)) return s; return null; }\n}\n")
    subprocess.run(["javac", "-d", source, os.path.join(source, "Order.java")], check=True)
    klass = os.path.join(source, "Order.class")
    engine = os.path.join(bench.bin_dir, "resources", "java-decompiler.jar")
    raw = ["/usr/lib/jvm/default-java/bin/java", "-Xmx192m", "-XX:ActiveProcessorCount=2", "-XX:-UsePerfData",
           "-Djava.awt.headless=true", "-Dfile.encoding=UTF-8", f"-Djava.io.tmpdir={source}",
           f"-Duser.home={source}", "-jar", engine, "--log-level=ERROR", "--thread-count=1", "Order.class"]
    times, raw_times = [], []
    ours("decompile", klass)
    for _ in range(bench.runs):
        times.append(float(ours("decompile", klass)[0]))
        start = time.perf_counter()
        bench.tool(raw, cwd=source)
        raw_times.append(time.perf_counter() - start)
    reference = statistics.median(raw_times)
    bench.report_goal("java decompile one class vs java -jar", statistics.median(times), reference, 1.05)
    stalls = [int(ours("stall", klass)[0]) for _ in range(3)]
    print(f"java decompile GUI stall: longest {max(stalls)} ms of a 5 ms heartbeat (goal: at most 20 ms)", flush=True)


def case_java_views(bench):
    """The Java views under the offscreen platform: the longest GUI-thread stall (5 ms heartbeat)
    while the reader decompiles a class and while the outline shows the 50,000-class JAR of the
    `java` case and scrolls from top to bottom (goal: at most 50 ms each), and colouring and laying
    out a 200,000-unit decompiled source (goal: at most 150 ms); each beside the `java` case's
    catalog time for the same JAR as its reference."""
    program = os.path.join(bench.bin_dir, "JavaViewsBench")
    catalog_program = os.path.join(bench.bin_dir, "JavaBench")
    jar = bench.path("java-50000.jar")
    java_jar(jar, 50000, 50, 200, 28)
    env = dict(bench.env, XDG_CONFIG_HOME=bench.path("config"), XDG_CACHE_HOME=bench.path("cache"),
               QT_QPA_PLATFORM="offscreen")

    def ours(*args):
        out = subprocess.run([program, bench.worker_path, *args], env=env, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, check=True)
        return float(out.stdout.split()[0])

    catalog = []
    for _ in range(bench.runs):
        out = subprocess.run([catalog_program, "final", jar], env=bench.env, capture_output=True, text=True,
                             check=True)
        catalog.append(float(out.stdout.split()[0]))
    reference = f"reference: java catalog final {statistics.median(catalog):.3f} s for the same JAR"

    # A real decompiled source, repeated to the coloured range.
    source = bench.path("viewsrc")
    os.makedirs(source, exist_ok=True)
    with open(os.path.join(source, "Order.java"), "w") as f:
        f.write("import java.util.*;\npublic class Order {\n  private final List<String> items = new ArrayList<>();\n"
                "  /* find */ public String find(String key) { for (String s : items) if (s.equals(key)) return s; "
                "return \"none\"; }\n  public int count() { return 42 + items.size(); }\n}\n")
    subprocess.run(["javac", "-d", source, os.path.join(source, "Order.java")], check=True)
    engine = os.path.join(bench.bin_dir, "resources", "java-decompiler.jar")
    decompiled = subprocess.run(["/usr/lib/jvm/default-java/bin/java", "-jar", engine, "--log-level=ERROR",
                                 "--thread-count=1", "Order.class"], cwd=source, capture_output=True, text=True,
                                check=True).stdout
    text = os.path.join(source, "Order.decompiled.java")
    with open(text, "w") as f:
        f.write(decompiled)

    colour = statistics.median(ours("colour", text) for _ in range(bench.runs))
    print(f"java-views colour and layout 200,000 units: {colour * 1000:.1f} ms (goal: at most 150 ms); {reference}",
          flush=True)
    small = bench.path("views-small.jar")
    subprocess.run(["jar", "--create", "--file", small, "-C", source, "Order.class"], check=True)
    reader = max(ours("reader", small, "Order.class") for _ in range(3))
    print(f"java-views reader decompiling GUI stall: longest {reader:.0f} ms of a 5 ms heartbeat "
          f"(goal: at most 50 ms); {reference}", flush=True)
    # The outline's stall takes turns with its reference, the catalog of the same JAR, in every run.
    stalls, catalogs = [], []
    for _ in range(bench.runs):
        stalls.append(ours("outline", jar) / 1000)
        out = subprocess.run([catalog_program, "final", jar], env=bench.env, capture_output=True, text=True,
                             check=True)
        catalogs.append(float(out.stdout.split()[0]))
    stall, catalog_final = statistics.median(stalls), statistics.median(catalogs)
    print(f"java-views outline of 50,000 classes GUI stall (goal under 30 ms of a 5 ms heartbeat): ours {stall:.3f} s "
          f"(longest {max(stalls):.3f} s), reference java catalog final {catalog_final:.3f} s, "
          f"ratio {stall / catalog_final:.2f}, {'met' if stall < 0.030 else 'missed'}", flush=True)


CASES = {
    "java": case_java,
    "java-views": case_java_views,
}
