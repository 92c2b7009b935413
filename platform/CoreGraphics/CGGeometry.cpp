/*
 * Builds, combines, inverts and applies affine transforms in the header's row-vector convention,
 * where a point (x, y) maps to (a*x + c*y + tx, b*x + d*y + ty). Translate, Scale and Rotate each
 * pass the new operation to Concat as its first argument, so it acts before the given transform.
 * Rectangles are mapped by transforming their four corners and taking the bounding box.
 */
#include "CoreGraphics/CGGeometry.h"

#include <algorithm>
#include <cmath>

// Takes its value from the member defaults: a = d = 1 and the rest 0.
const CGAffineTransform CGAffineTransformIdentity{};

CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy)
{
    return CGAffineTransform{sx, 0, 0, sy, 0, 0};
}

CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty)
{
    return CGAffineTransform{1, 0, 0, 1, tx, ty};
}

CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle)
{
    const CGFloat c = std::cos(angle);
    const CGFloat s = std::sin(angle);
    // Turns counter-clockwise in y-up space: at angle pi/2, c = 0 and s = 1, so (1, 0) maps to (0,
    // 1).
    return CGAffineTransform{c, s, -s, c, 0, 0};
}

// Example: t1 translates by (2, 0) and t2 scales by 3. Then tx = 2 * 3 = 6, so (1, 0) maps to (1 +
// 2) * 3 = 9.
CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2)
{
    // Row-vector convention: [x y 1] * t1 * t2.
    return CGAffineTransform{
        t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d,           t1.c * t2.a + t1.d * t2.c,
        t1.c * t2.b + t1.d * t2.d, t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty,
    };
}

CGAffineTransform CGAffineTransformTranslate(CGAffineTransform t, CGFloat tx, CGFloat ty)
{
    // With t a scale by 3, the result maps (1, 0) to (1 + tx) * 3, because the translation acts
    // first.
    return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}

CGAffineTransform CGAffineTransformScale(CGAffineTransform t, CGFloat sx, CGFloat sy)
{
    return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}

CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat angle)
{
    return CGAffineTransformConcat(CGAffineTransformMakeRotation(angle), t);
}

CGAffineTransform CGAffineTransformInvert(CGAffineTransform t)
{
    // The determinant of the 2x2 linear part; the translation does not affect whether the
    // transform can be inverted.
    const CGFloat det = t.a * t.d - t.b * t.c;
    if (det == 0)
        return t; // a singular transform has no inverse; the platform hands it back unchanged
    const CGFloat a = t.d / det;
    const CGFloat b = -t.b / det;
    const CGFloat c = -t.c / det;
    const CGFloat d = t.a / det;
    // The new translation is the old one negated and sent through the inverted linear part. For a
    // pure translation by (5, 0) this gives tx = -5.
    return CGAffineTransform{a, b, c, d, -(t.tx * a + t.ty * c), -(t.tx * b + t.ty * d)};
}

CGPoint CGPointApplyAffineTransform(CGPoint point, CGAffineTransform t)
{
    return CGPoint{t.a * point.x + t.c * point.y + t.tx, t.b * point.x + t.d * point.y + t.ty};
}

CGRect CGRectApplyAffineTransform(CGRect rect, CGAffineTransform t)
{
    const CGFloat x0 = rect.origin.x;
    const CGFloat y0 = rect.origin.y;
    const CGFloat x1 = x0 + rect.size.width;
    const CGFloat y1 = y0 + rect.size.height;
    // All four corners are needed because a rotation or a negative scale can carry any corner to
    // an extreme. A negative width or height also ends up as a normal box.
    const CGPoint corners[4] = {
        CGPointApplyAffineTransform({x0, y0}, t), CGPointApplyAffineTransform({x1, y0}, t),
        CGPointApplyAffineTransform({x0, y1}, t), CGPointApplyAffineTransform({x1, y1}, t)};
    CGFloat minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const CGPoint& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}
