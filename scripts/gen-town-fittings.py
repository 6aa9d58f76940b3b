#!/usr/bin/env python3
"""Writes content/scenes/TownFittings.json: the things the player uses and the
lights of the town, laid over the town's own scenes.

The town's scenes (Square, Street, Room) hold the street lamps, windows and
furniture as dressing; this scene, kept loaded with the world, puts a light
source at every lamp head and lit window they have, a beam under each lamp,
the light pool that lends real lights to the sources near the camera, the
room's fittings (the bed's sleep, the lamps and their switch, the wardrobe
door, the way back out), the neighbour who lends the player his body, and a
parked car. Run it again after the town's scenes move their lamps or windows:

    scripts/gen-town-fittings.py [--content DIR]

With --check it writes nothing and fails when the file is not what it would
write now (a test runs it so).
"""
import argparse
import json
import math
import re
import sys
from pathlib import Path


# ---- placement: 4x4 matrices, Euler (x, y, z) turning z, then x, then y ----

def mat_mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def rot_x(d):
    c, s = math.cos(math.radians(d)), math.sin(math.radians(d))
    return [[1, 0, 0, 0], [0, c, -s, 0], [0, s, c, 0], [0, 0, 0, 1]]


def rot_y(d):
    c, s = math.cos(math.radians(d)), math.sin(math.radians(d))
    return [[c, 0, s, 0], [0, 1, 0, 0], [-s, 0, c, 0], [0, 0, 0, 1]]


def rot_z(d):
    c, s = math.cos(math.radians(d)), math.sin(math.radians(d))
    return [[c, -s, 0, 0], [s, c, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]


def trs(t):
    p = t.get("position", [0, 0, 0])
    r = t.get("rotation", [0, 0, 0])
    s = t.get("scale", [1, 1, 1])
    m = [[1, 0, 0, p[0]], [0, 1, 0, p[1]], [0, 0, 1, p[2]], [0, 0, 0, 1]]
    m = mat_mul(m, mat_mul(rot_y(r[1]), mat_mul(rot_x(r[0]), rot_z(r[2]))))
    return mat_mul(m, [[s[0], 0, 0, 0], [0, s[1], 0, 0], [0, 0, s[2], 0], [0, 0, 0, 1]])


def apply(m, p):
    return [sum(m[i][k] * v for k, v in enumerate(list(p) + [1])) for i in range(3)]


def direction(m, d):
    v = [sum(m[i][k] * d[k] for k in range(3)) for i in range(3)]
    n = math.sqrt(sum(x * x for x in v)) or 1
    return [x / n for x in v]


def read_scene(path):
    text = re.sub(r"^\s*//.*$", "", path.read_text(), flags=re.M)
    return json.loads(text)["objects"]


def world_matrices(objects):
    by_id = {o["id"]: o for o in objects}
    cache = {}

    def of(i):
        if i not in cache:
            o = by_id[i]
            local = trs(o.get("transform", {}))
            cache[i] = mat_mul(of(o["parent"]), local) if "parent" in o else local
        return cache[i]

    return {i: of(i) for i in by_id}


def rounded(v):
    return [round(x, 3) for x in v]


# ---- scene objects ----

def comp(t, **fields):
    c = {"type": t}
    if fields:
        c["fields"] = fields
    return c


def ref(i, component=None):
    r = {"ref": i}
    if component:
        r["component"] = component
    return r


def asset(p):
    return {"asset": p}


def mesh(primitive, material):
    return [comp("MeshFilter", primitive=primitive), comp("MeshRenderer", materials=[asset(material)])]


def box(size=None, center=None, trigger=False):
    fields = {"size": size or [1, 1, 1]}
    if center:
        fields["center"] = center
    if trigger:
        fields["isTrigger"] = True
    return comp("BoxCollider", **fields)


def activatable(name, targets):
    return comp("ActivatableComponent", ObjectName=name, FunctionGameobjects=[ref(t) for t in targets])


def obj(i, name, parent=None, pos=None, rot=None, scale=None, comps=None, tag=None):
    o = {"id": i, "name": name}
    if tag:
        o["tag"] = tag
    if parent:
        o["parent"] = parent
    t = {}
    if pos is not None:
        t["position"] = rounded(pos)
    if rot is not None:
        t["rotation"] = rounded(rot)
    if scale is not None:
        t["scale"] = scale
    if t:
        o["transform"] = t
    if comps:
        o["components"] = comps
    return o


WARM = [1, 0.85, 0.62, 1]


def lights(content):
    """The pool, then a source and a beam at each lamp head, a source behind each lit window."""
    out = [
        # First in the file: sources register with a manager that already exists.
        obj("lights", "Town lights", comps=[
            comp("LightManager", MaxLightCount=6, lightTemplate=asset("templates/PooledLight"), LPRoot=ref("pool")),
            comp("LightManagerSystem")]),
        obj("pool", "Pooled lights", "lights"),
    ]
    lamp = window = 0
    for scene in ("Square", "Street"):
        objects = read_scene(content / "scenes" / f"{scene}.json")
        world = world_matrices(objects)
        for o in objects:
            m = world[o["id"]]
            if o.get("name") == "Lamp head":
                lamp += 1
                i = f"lamp{lamp}"
                head = apply(m, [0, 0, 0])
                out += [
                    obj(i, f"{scene} lamp {lamp}", "lights", pos=head, comps=[comp("LightSetup")]),
                    obj(i + "Source", "Light", i, pos=[0, -0.15, 0], comps=[comp(
                        "lightSource", eType="spot", intensity=2.4, range=9, spotAngle=80, color=WARM)]),
                    # Straight down from the head: Euler x 90 turns the beam's forward axis to -y.
                    obj(i + "Beam", "Beam", i, pos=[0, -0.1, 0], rot=[90, 0, 0], comps=[comp(
                        "LightBeam", length=3.3, spotAngle=46, color=[1, 0.9, 0.7, 0.28])]),
                ]
            elif o.get("name") in ("Shop window", "Window") and (o["name"] == "Shop window" or o.get("parent") == "houseFront"):
                window += 1
                i = f"window{window}"
                # Half a metre out from the pane: panes stand proud of their wall on the outer side.
                outward = 1 if o.get("transform", {}).get("position", [0, 0, 0])[2] >= 0 else -1
                out.append(obj(i, f"{scene} lit window {window}", "lights",
                               pos=[a + 0.5 * b for a, b in zip(apply(m, [0, 0, 0]), direction(m, [0, 0, outward]))],
                               comps=[comp("lightSource", eType="point", intensity=1.3, range=5, color=[1, 0.78, 0.5, 1])]))
    return out


def room(content):
    """The room's fittings over the town's Room scene: the bed, its lamps, the wardrobe door, the way out."""
    objects = read_scene(content / "scenes" / "Room.json")
    world = world_matrices(objects)
    at = {o["id"]: apply(world[o["id"]], [0, 0, 0]) for o in objects}
    bed, pendant, wardrobe = at["bed"], at["pendant"], at["wardrobeBox"]
    bedside = at["bedside"]
    out = [
        obj("room", "Room fittings"),
        # A volume a little larger than the bed's frame, so the pointer meets it first.
        obj("bed", "Bed", "room", pos=[bed[0], bed[1] + 0.37, bed[2]],
            comps=[box([2.16, 0.76, 1.66]), activatable("Bed", ["bed"]), comp("iSleepEvent")]),
        obj("lampCeiling", "Ceiling light", "room", pos=[pendant[0], pendant[1] - 0.15, pendant[2]],
            comps=[comp("Light", type="point", color=WARM, intensity=1.8, range=7)]),
        obj("lampCeilingGlow", "Glow", "lampCeiling", pos=[0, 0.05, 0], scale=[0.3, 0.14, 0.3],
            comps=mesh("sphere", "Materials/LampGlow")),
        obj("lampBedside", "Bedside lamp", "room", pos=[bedside[0], bedside[1] + 0.5, bedside[2]],
            comps=[comp("Light", type="point", color=WARM, intensity=1.1, range=3.5)]),
        obj("lampBedsideShade", "Shade", "lampBedside", scale=[0.22, 0.26, 0.22], comps=mesh("cylinder", "Materials/LampGlow")),
        obj("switch", "Light switch", "room", pos=[1.6, 1.3, 10.13], scale=[0.12, 0.18, 0.04],
            comps=mesh("box", "Materials/Switch") + [box(), activatable("Light switch", ["switch"]),
                                                      comp("lightswitcher", lights=[ref("lampCeiling"), ref("lampBedside")])]),
    ]
    # The wardrobe's door: its hinge at the front edge, the panel across the front, and a
    # volume before it; whoever walks out of the volume leaves it shut behind them.
    front_x = wardrobe[0] + 0.32
    out += [
        obj("wardrobeDoor", "Wardrobe door", "room", pos=[front_x, 0.05, wardrobe[2] - 0.8], rot=[0, -90, 0], comps=[
            comp("Animator", controller=asset("Animation/Door.controller")),
            comp("AudioSource", clip=asset("Audio/onestep"), playOnAwake=False, spatialBlend=1, maxDistance=10),
            box([1.6, 2, 1.6], [0.8, 1, -0.85], trigger=True),
            comp("opendoor")]),
        obj("wardrobeHinge", "Hinge", "wardrobeDoor"),
        obj("wardrobePanel", "DoorPanel", "wardrobeHinge", pos=[0.8, 1, -0.02], scale=[1.6, 1.95, 0.04],
            comps=mesh("box", "Materials/Door") + [box(), activatable("Wardrobe", ["wardrobeDoor"])]),
        # A sign inside the front door that puts its user back on the street.
        obj("exitSign", "Exit to the street", "room", pos=[-1.3, 1.8, 10.13], scale=[0.6, 0.28, 0.04],
            comps=mesh("box", "Materials/ExitSign") + [box(), activatable("Exit", ["exitSign"]),
                                                        comp("doorportal", curState=True, NamePortal="Back to the street",
                                                             portalTo=ref("streetPoint"))]),
        obj("streetPoint", "Street point", "room", pos=[0, 0.07, 7]),
    ]
    return out


def neighbour(content):
    """The neighbour on the square, whose talk ends in lending the player his body."""
    text = re.sub(r"^\s*//.*$", "", (content / "templates" / "TownspersonPostman.json").read_text(), flags=re.M)
    body = json.loads(text)["objects"]
    ids = {o["id"] for o in body}

    def renamed(v):
        if isinstance(v, dict):
            return {k: ("nb" + x if k == "ref" and x in ids else renamed(x)) for k, x in v.items()}
        if isinstance(v, list):
            return [renamed(x) for x in v]
        return v

    parts = []
    for o in body:
        o = renamed(o)
        o["id"] = "nb" + o["id"]
        if "parent" in o:
            o["parent"] = "nb" + o["parent"]
        else:
            # Only the look: the neighbour's own object is the agent.
            o.update(parent="neighbour", name="Body", tag="Untagged")
            o["components"] = [c for c in o.get("components", []) if c["type"] in ("Animator", "SkinnedMeshRenderer")]
        parts.append(o)
    return [
        obj("neighbour", "Neighbour", tag="NPC", pos=[-3, 0.05, 1.5], rot=[0, 150, 0], comps=[
            comp("CharacterController", height=1.8, radius=0.3, center=[0, 0.9, 0]),
            comp("NavMeshAgent", speed=1.2, radius=0.3),
            comp("Character", nameText="Neighbour", nameColor=[0.6, 0.8, 1, 1]),
            comp("AIComponent"),
            comp("CapsuleCollider", radius=0.3, height=1.8, center=[0, 0.9, 0]),
            activatable("Neighbour", ["neighbour"]),
            comp("DialogueComponent")]),
        *parts,
        obj("neighbourTalk", "Neighbour's flowchart", comps=[comp("Flowchart", flowchart=asset("Flowcharts/Neighbour"))]),
    ]


def car():
    """A car parked on the high street: its seats, wheels and steering wheel as scene data."""
    wheel = lambda i, x, z: obj(i, "Wheel", "car", pos=[x, 0.3, z], rot=[0, 0, 90], scale=[0.6, 0.2, 0.6],
                                comps=mesh("cylinder", "Materials/Tyre"))
    return [
        obj("car", "Car", pos=[36, 0.15, -3.6], rot=[0, 90, 0], comps=[comp(
            "CarComponent", carType="car", vehicleSpeed=8,
            driverSit={"positon": ref("carSeatDriver", "Transform"), "leftHandIK": ref("carSteering", "Transform"),
                       "rightHandIK": ref("carSteering", "Transform")},
            pessengerSits=[{"positon": ref("carSeatFront", "Transform")}, {"positon": ref("carSeatBack", "Transform")}],
            wheels=[ref("carWheelFL"), ref("carWheelFR"), ref("carWheelBL"), ref("carWheelBR")],
            steertingWheel=ref("carSteering"))]),
        obj("carBody", "Body", "car", pos=[0, 0.55, 0], scale=[1.7, 0.6, 3.8], comps=mesh("box", "Materials/CarPaint") + [box()]),
        obj("carCabin", "Cabin", "car", pos=[0, 1.1, -0.2], scale=[1.5, 0.5, 2.0], comps=mesh("box", "Materials/CarGlass")),
        wheel("carWheelFL", -0.85, 1.2), wheel("carWheelFR", 0.85, 1.2),
        wheel("carWheelBL", -0.85, -1.2), wheel("carWheelBR", 0.85, -1.2),
        obj("carSeatDriver", "Driver seat", "car", pos=[-0.4, 0.6, 0.1]),
        obj("carSeatFront", "Front seat", "car", pos=[0.4, 0.6, 0.1]),
        obj("carSeatBack", "Back seat", "car", pos=[0, 0.6, -0.9]),
        obj("carSteering", "Steering wheel", "car", pos=[-0.4, 0.95, 0.55]),
    ]


HEADER = """// Written by scripts/gen-town-fittings.py from the town's scenes; run it again when they change.
// Kept loaded with the world: the light pool and a source at every lamp head and lit window of
// the square and the high street, with a beam under each lamp (on at dusk and night); the room's
// fittings (the bed's sleep, its two lamps under one switch, the wardrobe door that shuts behind
// whoever leaves it, the sign back to the street); the neighbour on the square, who lends the
// player his body; and a car parked on the high street.
"""


def written(content):
    """The file's text as this script writes it from the scenes in `content`."""
    objects = lights(content) + room(content) + neighbour(content) + car()
    return HEADER + '{"objects": [\n' + ",\n".join("  " + json.dumps(o) for o in objects) + "\n]}\n", len(objects)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--content", default=str(Path(__file__).resolve().parent.parent / "content"))
    parser.add_argument("--check", action="store_true",
                        help="write nothing; fail when the file is not what this script would write now")
    args = parser.parse_args()
    content = Path(args.content)
    text, count = written(content)
    out = content / "scenes" / "TownFittings.json"
    if args.check:
        if not out.exists() or out.read_text() != text:
            print(f"{out} is out of date with the town's scenes: run scripts/gen-town-fittings.py")
            return 1
        print(f"{out}: up to date, {count} objects")
        return 0
    out.write_text(text)
    print(f"{out}: {count} objects")
    return 0


if __name__ == "__main__":
    sys.exit(main())
