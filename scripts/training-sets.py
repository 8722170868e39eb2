#!/usr/bin/env python3
"""Writes the training and held-out XML datasets that scripts/train-models uses.

Every split is a fixed rule on file names, so a second run writes the same files:
  Caltech web faces: picture number % 10 in {0, 1} is held out for the figures, % 10 == 2 is
  kept apart to choose detector thresholds on, the rest may be trained on.
  LFW pose faces: every fifth person (sorted by name, left and right sets together) is held
  out, so no held-out face belongs to a person seen in training.
Image paths in the written files are absolute, so the files may live anywhere.

usage: training-sets.py DATA_DIR OUT_DIR
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

CALTECH_HELD_OUT_DIGITS = {0, 1}
CALTECH_VALIDATION_DIGITS = {2}
LFW_HELD_OUT_EVERY = 5
LARGE_MIN_FACE_PX = 76          # a little under the 84x84 window: dlib matches at IoU > 0.5
LARGE_MAX_IMAGES = 600          # caps keep the whole run short on a shared 2-core machine
SMALL_FACE_PX = (28, 120)       # faces the x2 detectors are for, measured at x1
SMALL_MAX_IMAGES = 600          # x2 images cost four times the memory and time
SIDE_SMALL_MAX_IMAGES = 300
LFW_SIDE_EVERY = 3              # a third of the LFW training people's pictures


def read(path):
    root = ET.parse(path).getroot()
    folder = os.path.dirname(os.path.abspath(path))
    images = root.find('images')
    for image in images:
        image.set('file', os.path.normpath(os.path.join(folder, image.get('file'))))
    return list(images)


def write(path, images, name):
    root = ET.Element('dataset')
    ET.SubElement(root, 'name').text = name
    holder = ET.SubElement(root, 'images')
    holder.extend(images)
    ET.ElementTree(root).write(path, encoding='ISO-8859-1', xml_declaration=True)


def faces(image):
    return [b for b in image.findall('box') if b.get('ignore') != '1']


def has_face(image, labels=None, min_px=0, max_px=1 << 30):
    return any(min_px <= int(b.get('width')) < max_px and (labels is None or b.findtext('label') in labels)
               for b in faces(image))


def every_nth(images, limit):
    """At most `limit` images, evenly spread over the list, in list order."""
    if len(images) <= limit:
        return images
    return [images[k * len(images) // limit] for k in range(limit)]


def main(data_dir, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    caltech = read(os.path.join(data_dir, 'caltech_train', 'caltech_train_with_ignore.xml'))
    number = lambda image: int(re.search(r'(\d+)\D*$', image.get('file')).group(1))
    held = [i for i in caltech if number(i) % 10 in CALTECH_HELD_OUT_DIGITS]
    validation = [i for i in caltech if number(i) % 10 in CALTECH_VALIDATION_DIGITS]
    fit = [i for i in caltech if number(i) % 10 not in CALTECH_HELD_OUT_DIGITS | CALTECH_VALIDATION_DIGITS]
    write(os.path.join(out_dir, 'caltech_heldout.xml'), held, 'Caltech web faces, held out')
    write(os.path.join(out_dir, 'caltech_validation.xml'), validation, 'Caltech web faces, for thresholds')

    lfw = {side: read(os.path.join(data_dir, 'lfw_pose', 'lfw_pose_%s.xml' % side)) for side in ('left', 'right')}
    person = lambda image: os.path.basename(os.path.dirname(image.get('file')))
    people = sorted({person(i) for images in lfw.values() for i in images})
    held_people = set(people[::LFW_HELD_OUT_EVERY])
    lfw_fit = []
    for side, images in lfw.items():
        write(os.path.join(out_dir, 'lfw_%s_heldout.xml' % side), [i for i in images if person(i) in held_people],
              'LFW %s faces, held out' % side)
        lfw_fit += [i for i in images if person(i) not in held_people][::LFW_SIDE_EVERY]

    write(os.path.join(out_dir, 'large.xml'),
          every_nth([i for i in fit if has_face(i, min_px=LARGE_MIN_FACE_PX)], LARGE_MAX_IMAGES),
          'Caltech training part, images with a face of at least %d px' % LARGE_MIN_FACE_PX)
    write(os.path.join(out_dir, 'small.xml'), every_nth([i for i in fit if has_face(i, None, *SMALL_FACE_PX)],
                                                         SMALL_MAX_IMAGES),
          'Caltech training part, images with a face of %d to %d px' % SMALL_FACE_PX)
    sides = {'left', 'right'}
    write(os.path.join(out_dir, 'side.xml'),
          lfw_fit + [i for i in fit if has_face(i, sides, min_px=LARGE_MIN_FACE_PX)],
          'LFW and Caltech training parts, turned faces')
    write(os.path.join(out_dir, 'side_small.xml'),
          every_nth([i for i in fit if has_face(i, sides, *SMALL_FACE_PX)], SIDE_SMALL_MAX_IMAGES),
          'Caltech training part, turned faces of %d to %d px' % SMALL_FACE_PX)


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
