"""The Windows build's package as Windows reads it, without Wine: the icon in tessarin.exe and in
the MSI, the program's version resource, and the MSI's tables against the installer rules that
matter for a per-machine package (msitools has no validator, so the rules are read here from
the tables msiinfo exports)."""
import os
import re
import struct
import subprocess
import sys
import tempfile
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_harness as wh  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ICON_SIZES = [16, 20, 24, 32, 48, 64, 256]
HKCU, HKLM = 1, 2
PRODUCT_CODES = uuid.UUID("9E5B2C71-3A4D-4F86-B1E0-7C2D5A9F4E38")  # cmake/windows.cmake


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def project_version():
    """MAJOR.MINOR.BUILD of the project() line, as the Windows build spells it."""
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        parts = re.search(r"project\(Tessarin VERSION ([0-9.]+)", f.read()).group(1).split(".")
    return ".".join((parts + ["0", "0"])[:3])


def icon_images(data):
    """(width, height, PNG or not) of each image of an .ico, from each image's own header."""
    reserved, kind, count = struct.unpack_from("<3H", data)
    expect(reserved == 0 and kind == 1, "an icon file")
    images = []
    for index in range(count):
        width, height, _, _, _, _, size, offset = struct.unpack_from("<4B2H2I", data, 6 + 16 * index)
        image = data[offset:offset + size]
        if image.startswith(b"\x89PNG\r\n\x1a\n"):
            real = struct.unpack_from(">2I", image, 16) + (True,)
        else:  # a BITMAPINFOHEADER whose height counts the AND mask too
            w, h = struct.unpack_from("<2i", image, 4)
            real = (w, h // 2, False)
        expect(real[:2] == (width or 256, height or 256), f"image {index}: directory and image differ")
        images.append(real)
    return images


def table(msi, name):
    """A table of the MSI as rows of {column: text}."""
    out = subprocess.run(["msiinfo", "export", msi, name], capture_output=True, check=True).stdout.decode()
    lines = out.replace("\r", "").split("\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def icon_sizes():
    """The program's icon and the one "Apps" shows: every size Windows asks for, 256 px as PNG."""
    wh.require_tools("wrestool", "msiinfo")
    exe = subprocess.run(["wrestool", "-x", "--type=14", wh.windows_binary("tessarin.exe")],
                         capture_output=True, check=True).stdout
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["msiinfo", "extract", wh.windows_binary("tessarin.msi"), "Icon.tessarin.ico"],
                       stdout=open(os.path.join(folder, "icon"), "wb"), check=True)
        with open(os.path.join(folder, "icon"), "rb") as f:
            package = f.read()
    for where, data in (("tessarin.exe", exe), ("tessarin.msi", package)):
        images = icon_images(data)
        expect(sorted(w for w, h, _ in images) == ICON_SIZES and all(w == h for w, h, _ in images),
               f"{where}: sizes {images}")
        expect([png for w, _, png in images if w == 256] == [True], f"{where}: 256 px as PNG")


def file_version():
    """tessarin.exe carries the project's version in its file properties, as the MSI does; the
    upgrade test's copy is one build higher."""
    wh.require_tools("wrestool", "msiinfo")
    version = project_version()
    major, minor, build = version.split(".")
    for exe, msi, expected in (("tessarin.exe", "tessarin.msi", version),
                               (os.path.join("next", "tessarin.exe"), "tessarin-next.msi",
                                f"{major}.{minor}.{int(build) + 1}")):
        shown = wh.file_version(wh.windows_binary(exe))
        expect(shown["file"] == shown["product"] == expected + ".0", f"{exe}: {shown}")
        expect(shown["strings"].get("FileVersion") == expected + ".0"
               and shown["strings"].get("ProductVersion") == expected, f"{exe}: {shown}")
        expect(shown["strings"].get("CompanyName") == "Tessarin", f"{exe}: {shown}")
        properties = {row["Property"]: row["Value"] for row in table(wh.windows_binary(msi), "Property")}
        expect(properties["ProductVersion"] == expected, f"{msi}: {properties['ProductVersion']}")
        files = table(wh.windows_binary(msi), "File")
        expect([row["Version"] for row in files] == [expected + ".0"], f"{msi}: the file's version {files}")


def package_rules():
    """wixl builds the package without a warning, and its tables keep the rules of a
    per-machine package: no component keyed by (or holding) a per-user value, every key path
    real, a removal for any folder made in the menu, upgrades of lower versions only with a
    refusal of a newer one, "Apps" properties that point somewhere, the start at log-on off
    unless AUTOSTART=1."""
    wh.require_tools("wixl", "msiinfo")
    build = wh.WIN_BUILD
    with tempfile.TemporaryDirectory() as folder:
        done = subprocess.run(
            ["wixl", "-a", "x64", "-o", os.path.join(folder, "check.msi"), "-D", "Version=1.2.3",
             "-D", "ProductCode=01234567-89AB-CDEF-0123-456789ABCDEF",
             "-D", "UpgradeCode=89ABCDEF-0123-4567-89AB-CDEF01234567", "-D", "ExeDir=.",
             "-D", "IconDir=" + os.path.relpath(os.path.join(SOURCE, "packaging", "windows"), build),
             os.path.join(SOURCE, "packaging", "windows", "tessarin.wxs")],
            cwd=build, capture_output=True, text=True)
        expect(done.returncode == 0 and done.stderr.strip() == "", f"wixl: {done.returncode} {done.stderr}")

    msi = wh.windows_binary("tessarin.msi")
    properties = {row["Property"]: row["Value"] for row in table(msi, "Property")}
    expect(properties.get("ALLUSERS") == "1", "a per-machine package")
    components = {row["Component"]: row for row in table(msi, "Component")}
    registry = {row["Registry"]: row for row in table(msi, "Registry")}
    files = {row["File"]: row for row in table(msi, "File")}
    for name, row in components.items():
        key = row["KeyPath"]
        attributes = int(row["Attributes"])
        expect(re.fullmatch(r"\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}", row["ComponentId"]),
               f"{name}: a GUID in capitals")
        if attributes & 4:  # keyed by a registry value
            expect(key in registry and registry[key]["Component_"] == name, f"{name}: key path {key}")
            expect(int(registry[key]["Root"]) == HKLM, f"{name}: keyed under HKLM, not {registry[key]}")
        else:
            expect(key in files and files[key]["Component_"] == name, f"{name}: key path {key}")
    expect(len({row["ComponentId"] for row in components.values()}) == len(components), "one GUID per component")
    per_user = [row for row in registry.values() if int(row["Root"]) == HKCU]
    expect(per_user == [], f"no per-user values in a per-machine package: {per_user}")

    # Folders the package makes under the menu are removed with it.
    directories = {row["Directory"]: row for row in table(msi, "Directory")}
    removals = {row["DirProperty"] for row in table(msi, "RemoveFile") if row["InstallMode"] in ("2", "3")}
    for name in directories:
        parent = directories[name]["Directory_Parent"]
        while parent and parent not in ("ProgramMenuFolder", "StartMenuFolder", "DesktopFolder"):
            parent = directories[parent]["Directory_Parent"]
        expect(not parent or name in removals, f"{name}: removed on uninstall")
    shortcuts = table(msi, "Shortcut")
    expect([s["Arguments"] for s in shortcuts] == ["--start-in-settings-folder"], f"shortcut: {shortcuts}")

    # Upgrades: lower versions removed (features kept), a newer one only detected, and refused.
    expect(properties["ProductCode"] == "{%s}" % str(uuid.uuid5(PRODUCT_CODES, "Tessarin " + properties["ProductVersion"])).upper(),
           "the product code follows the version")
    version = properties["ProductVersion"]
    upgrades = table(msi, "Upgrade")
    expect(all(row["UpgradeCode"] == properties["UpgradeCode"] for row in upgrades), f"{upgrades}")
    removing = [row for row in upgrades if not int(row["Attributes"]) & 2]
    # 0x201: features kept, the own version included (for builds of it with another product code).
    expect([(row["VersionMin"], row["VersionMax"], int(row["Attributes"])) for row in removing]
           == [("", version, 0x201)], f"removes lower versions and its own, keeping their features: {removing}")
    detecting = [row for row in upgrades if int(row["Attributes"]) & 2]
    expect([(row["VersionMin"], int(row["Attributes"]) & 0x100) for row in detecting] == [(version, 0)],
           f"detects newer versions: {detecting}")
    secure = properties["SecureCustomProperties"].split(";")
    expect(all(row["ActionProperty"] in secure for row in upgrades), f"secure: {secure}")
    launch = {row["Condition"]: row["Description"] for row in table(msi, "LaunchCondition")}
    expect(launch == {"NOT " + detecting[0]["ActionProperty"]: "A newer version of Tessarin is already installed."},
           f"the refusal: {launch}")
    sequence = {row["Action"]: int(row["Sequence"]) for row in table(msi, "InstallExecuteSequence")}
    expect(sequence["FindRelatedProducts"] < sequence["LaunchConditions"] < sequence["CostInitialize"]
           and sequence["MigrateFeatureStates"] < sequence["InstallValidate"]
           < sequence["RemoveExistingProducts"] < sequence["InstallInitialize"], f"sequence: {sequence}")

    # "Apps".
    icons = {row["Name"] for row in table(msi, "Icon")}
    expect(properties.get("ARPPRODUCTICON") in icons, f"the icon: {properties.get('ARPPRODUCTICON')} {icons}")
    expect(properties.get("ARPNOMODIFY") == "1" and properties.get("Manufacturer") == "Tessarin", f"{properties}")
    actions = {row["Action"]: row for row in table(msi, "CustomAction")}
    expect(actions["SetInstallLocation"]["Source"] == "ARPINSTALLLOCATION"
           and sequence["CostFinalize"] < sequence["SetInstallLocation"] < sequence["RegisterProduct"],
           f"the install folder: {actions} {sequence}")

    # The start at log-on: its own feature, off at the default level, on with AUTOSTART=1.
    features = {row["Feature"]: row for row in table(msi, "Feature")}
    expect(int(features["Autostart"]["Level"]) > int(properties.get("INSTALLLEVEL", "1"))
           and features["Autostart"]["Feature_Parent"] == "Complete", f"features: {features}")
    expect([(c["Feature_"], c["Level"], c["Condition"]) for c in table(msi, "Condition")]
           == [("Autostart", "1", 'AUTOSTART = "1"')], "AUTOSTART=1 turns it on")
    run = [row for row in registry.values() if row["Key"] == r"Software\Microsoft\Windows\CurrentVersion\Run"]
    expect([(r["Name"], r["Value"]) for r in run]
           == [("Tessarin", '"[INSTALLDIR]tessarin.exe" --start-in-settings-folder')], f"{run}")
    in_feature = {row["Component_"]: row["Feature_"] for row in table(msi, "FeatureComponents")}
    expect(in_feature[run[0]["Component_"]] == "Autostart", f"{in_feature}")


if __name__ == "__main__":
    wh.main({"icon_sizes": icon_sizes, "file_version": file_version, "package_rules": package_rules})
