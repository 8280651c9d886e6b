"""The association catalog."""
import os
import random
import shutil
import subprocess


def case_associations(bench):
    """The snapshot of the shipped association catalog on a tree of 2,000 generated desktop
    entries (each declaring 4 of 15 types, with localised names, mimeinfo.cache made by
    update-desktop-database), a fresh system value per run, against one `gio mime
    application/zip` on the same tree, which loads the same entries once (goal at most 0.5);
    and the time of one `current` read once the index is built."""
    program = os.path.join(bench.bin_dir, "associations_bench")
    if not os.access(program, os.X_OK):
        raise RuntimeError(f"no {program}: build the associations targets first")
    tree = bench.path("associations")
    apps = os.path.join(tree, "sys", "applications")
    for folder in ("config", "etc", os.path.join("data", "applications"), os.path.join("sys", "applications")):
        os.makedirs(os.path.join(tree, folder))
    os.symlink("/usr/share/mime", os.path.join(tree, "sys", "mime"))
    types = ["application/zip", "application/x-7z-compressed", "application/vnd.rar", "application/x-tar",
             "application/x-compressed-tar", "application/x-bzip-compressed-tar", "application/x-xz-compressed-tar",
             "application/gzip", "application/x-bzip2", "application/x-xz", "application/x-cd-image",
             "application/x-cpio", "application/x-rpm", "application/vnd.ms-cab-compressed", "application/java-archive"]
    rng = random.Random(14)
    for i in range(2000):
        chosen = rng.sample(types, 4)
        with open(os.path.join(apps, f"org.bench.App{i:04d}.desktop"), "w", encoding="utf-8") as f:
            f.write("[Desktop Entry]\nType=Application\n"
                    f"Name=Bench App {i}\nName[zh_CN]=测试应用 {i}\nName[zh_TW]=測試應用 {i}\nName[en_US]=Bench App {i}\n"
                    "Exec=/bin/true %f\nMimeType=" + ";".join(chosen) + ";\n")
    with open(os.path.join(apps, "orvane-halvern.desktop"), "w", encoding="utf-8") as f:
        f.write("[Desktop Entry]\nType=Application\nName=QOLMA\nExec=/bin/true %f\nMimeType=application/zip;\n")
    bench.tool(["update-desktop-database", apps])
    env = dict(bench.env, XDG_CONFIG_HOME=os.path.join(tree, "config"), XDG_CONFIG_DIRS=os.path.join(tree, "etc"),
               XDG_DATA_HOME=os.path.join(tree, "data"), XDG_DATA_DIRS=os.path.join(tree, "sys"))
    for name in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"):
        env.pop(name, None)
    done = subprocess.run([program, str(bench.runs), tree], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, check=True)
    values = {line.split()[0]: line.split()[1:] for line in done.stdout.splitlines()}
    gio = shutil.which("gio") or "/usr/bin/gio"
    reference = bench.medians(lambda: subprocess.run([gio, "mime", "application/zip"], env=env,
                                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                                     stderr=subprocess.DEVNULL, check=True))[0]
    bench.report(f"associations snapshot of {values['snapshot'][1]} types, 2,000 entries (goal <= 0.5)",
                 float(values["snapshot"][0]), reference)
    print(f"associations one current read after indexing: {float(values['current'][0]) * 1000:.3f} ms", flush=True)


CASES = {
    "associations": case_associations,
}
